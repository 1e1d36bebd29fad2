#include "ui/config/StatsDlg.h"

#include "ui_StatsDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kolvra {

namespace {

// A read-only box just wide enough for its text, so the three columns fit side by side.
QLineEdit* ValueBox(const QString& text, const QString& sample, QWidget* parent)
{
    auto* box = new QLineEdit(text, parent);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignCenter);
    const int margins = box->textMargins().left() + box->textMargins().right();
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(sample) + margins + 16);
    return box;
}

QString CounterText(std::uint16_t value)
{
    return QString::asprintf("0x%04X", unsigned(value));
}

} // namespace

CStatsDlg::CStatsDlg(const StatsRecord& stats, QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::StatsDlg>())
{
    m_Ui->setupUi(this);
    QPushButton* exitButton = m_Ui->buttonBox->addButton(QStringLiteral("Exit"), QDialogButtonBox::AcceptRole);
    exitButton->setDefault(true);
    connect(m_Ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);

    for (QFormLayout* form : {m_Ui->secondsForm, m_Ui->packetForm, m_Ui->serialForm, m_Ui->connectionForm, m_Ui->radioForm})
        form->setVerticalSpacing(4);
    for (const StatsCounter& counter : StatsRecord::Counters()) {
        if (counter.Field.offset == Stats::usApRssI.offset)
            AddApMacRow(stats);
        QFormLayout* form = FormFor(counter);
        auto* label = new QLabel(QString::fromLatin1(counter.Label), this);
        QLineEdit* box = ValueBox(CounterText(stats.Counter(counter)), QStringLiteral("0xWWWW"), this);
        box->setObjectName(QString::fromLatin1(counter.Label));
        label->setBuddy(box);
        form->addRow(label, box);
    }
}

CStatsDlg::~CStatsDlg() = default;

// The columns follow the record: the seconds of operation, the packet and serial counters under
// their group titles, the connection counters with the roaming history, then the radio counters.
QFormLayout* CStatsDlg::FormFor(const StatsCounter& counter) const
{
    const std::size_t offset = counter.Field.offset;
    if (offset < Stats::usPacketsReceived.offset)
        return m_Ui->secondsForm;
    if (offset < Stats::usFramesReceived.offset)
        return m_Ui->packetForm;
    if (offset < Stats::usOpenCall.offset)
        return m_Ui->serialForm;
    if (offset < Stats::ApMacAddr.offset)
        return m_Ui->connectionForm;
    return m_Ui->radioForm;
}

void CStatsDlg::AddApMacRow(const StatsRecord& stats)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const MacAddress mac = stats.Get<Stats::ApMacAddr>();
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Two hexadecimal digits, "D" the widest of them: six boxes of "WW" made the dialog wider
        // than an 800-pixel screen.
        QLineEdit* box = ValueBox(QString::asprintf("%02X", unsigned(mac[i])), QStringLiteral("DD"), row);
        box->setObjectName(QStringLiteral("AP MAC %1").arg(i + 1));
        layout->addWidget(box);
    }
    auto* label = new QLabel(QStringLiteral("AP MAC"), this);
    label->setBuddy(row->findChild<QLineEdit*>());
    m_Ui->radioForm->addRow(label, row);
}

} // namespace kolvra
