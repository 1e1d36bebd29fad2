/*
 * Shows a serial-port choice as Qt radio buttons over a SerialCfgModel. The constructor builds the
 * widgets; OnInitDialog then hides the ports the model does not show, connects each port button to
 * ChoosePort, and checks the model's port and rate. A port click reaches the model at once, while
 * the rate reaches it only through Accept when OK is pressed. QtSerialCfgDialog::Run shows the
 * dialog modally and reports whether it was accepted.
 */
#include "ui/main/SerialCfgDlg.h"

#include "ui_SerialCfgDlg.h"

namespace kolvra {

CSerialCfgDlg::CSerialCfgDlg(SerialCfgModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model), m_Ui(std::make_unique<Ui::SerialCfgDlg>())
{
    // setupUi fills the radio pointers that PortRadio and RateRadio read, so it must run before
    // OnInitDialog.
    m_Ui->setupUi(this);
    OnInitDialog();
}

CSerialCfgDlg::~CSerialCfgDlg() = default;

QRadioButton* CSerialCfgDlg::PortRadio(int n) const
{
    QRadioButton* radios[] = {m_Ui->com1Radio, m_Ui->com2Radio, m_Ui->com3Radio, m_Ui->com4Radio};
    // n counts from 1, so 1 gives com1Radio; 0, 5 or any other value gives null.
    return n >= 1 && n <= 4 ? radios[n - 1] : nullptr;
}

QRadioButton* CSerialCfgDlg::RateRadio(int index) const
{
    QRadioButton* radios[] = {m_Ui->baud2400Radio,  m_Ui->baud4800Radio,  m_Ui->baud9600Radio,  m_Ui->baud19200Radio,
                              m_Ui->baud38400Radio, m_Ui->baud57600Radio, m_Ui->baud115200Radio};
    // Index 0 is the 2400 button and 6 the 115200 button; anything outside 0..6 gives null.
    return index >= 0 && index < 7 ? radios[index] : nullptr;
}

void CSerialCfgDlg::OnInitDialog()
{
    for (int n = 1; n <= 4; ++n) {
        PortRadio(n)->setVisible(m_Model.PortShown(n));
        connect(PortRadio(n), &QRadioButton::clicked, this, [this, n] { m_Model.ChoosePort(n); });
    }
    // A port or rate outside the buttons' range gives null, and then no button starts checked.
    if (QRadioButton* port = PortRadio(m_Model.CheckedPort()))
        port->setChecked(true);
    if (QRadioButton* rate = RateRadio(m_Model.CheckedRate()))
        rate->setChecked(true);
    connect(m_Ui->buttons, &QDialogButtonBox::accepted, this, &CSerialCfgDlg::OnOK);
}

void CSerialCfgDlg::OnOK()
{
    int checked = -1;
    // checked stays -1 when no rate button is checked, and Accept is then given -1.
    for (int index = 0; index < 7 && checked < 0; ++index)
        if (RateRadio(index)->isChecked())
            checked = index;
    m_Model.Accept(checked);
    accept();
}

bool QtSerialCfgDialog::Run(SerialCfgModel& model)
{
    CSerialCfgDlg dialog(model, m_pOwner);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kolvra
