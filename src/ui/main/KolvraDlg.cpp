/*
 * Builds the main window around the engine and relays between them in both directions. The
 * constructor reads the settings, opens the log and configures the serial and network interfaces.
 * It then registers the dialog seams with the prompts and builds the engine with this window as
 * its observer. OnInitDialog sizes the card list, connects each control to an engine call and
 * starts the engine. Engine reports arrive through the observer methods below, and each card row
 * carries its unit key in column 0 so clicks map back to engine keys.
 */
#include "ui/main/KolvraDlg.h"

#include "app/AboutDlg.h"
#include "app/StartupSettings.h"
#include "app/VersionInfo.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/config/FeaturesDlg.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/CardOperations.h"
#include "ui/main/engine/FirmwareTransfer.h"
#include "ui/main/engine/InterfaceMethods.h"
#include "ui/main/engine/ProgramInterfaces.h"
#include "ui_KolvraDlg.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QTime>

namespace kolvra {

namespace {

// The refusal label hides itself this long after the latest refusal.
constexpr std::chrono::seconds kRefusalShownFor{15};

// Each column is as wide as its sample text in the list's font.
struct ColumnSample {
    const char* sample;
    Qt::Alignment alignment;
};
// Indexed by CardRow column; each sample sets the width and each alignment is applied both to the
// header and to every cell of that column.
constexpr ColumnSample kColumns[CardRow::ColumnCount] = {
    {"AB-CD-EF-WW-XX-ZZ", Qt::AlignLeft},   {"WXY.WXY.WXY.WXY", Qt::AlignHCenter},
    {"WXYZWXYZWXYZWXY", Qt::AlignHCenter},  {"WWWW", Qt::AlignHCenter},
    {"WXYZWXYZWXY", Qt::AlignHCenter},      {"WXYZWXYZWXY", Qt::AlignHCenter},
};
// Room for the cell's margins around the sample text.
constexpr int kColumnPadding = 16;

} // namespace

CKolvraDlg::CKolvraDlg(CSettings settings, QWidget* parent, InterfaceFactory* interfaces)
    : QDialog(parent), m_Settings(std::move(settings)), m_Ui(std::make_unique<Ui::KolvraDlg>())
{
    setWindowIcon(QIcon(QStringLiteral(":/kolvra/Kolvra.png")));
    // The settings must be read before either SetConfig call, since both take their values from
    // interfaceSettings.
    InterfaceSettings interfaceSettings = OpenLogAndReadSettings(m_Settings);
    CSerialIntf::SetConfig(interfaceSettings.serialBaud, std::nullopt);
    CNetworkIntf::SetConfig(interfaceSettings.usePromiscuousMode, interfaceSettings.useStandardEthernet);
    // Without a factory from the caller, the window owns a ProgramInterfaces built from the same
    // settings.
    if (interfaces == nullptr) {
        m_pProgramInterfaces = std::make_unique<ProgramInterfaces>(interfaceSettings);
        interfaces = m_pProgramInterfaces.get();
    }
    m_Ui->setupUi(this);
    m_RefusalShown.setSingleShot(true);
    m_RefusalShown.setInterval(kRefusalShownFor);
    connect(&m_RefusalShown, &QTimer::timeout, m_Ui->refusalLabel, &QWidget::hide);
    // Every seam is registered before the engine is built, so the engine finds them from its first
    // call.
    m_Prompts.Dialogs().Set<SerialCfgDialog>(&m_SerialCfgDialog);
    m_Prompts.Dialogs().Set<NetCfgDialog>(&m_NetCfgDialog);
    m_CardConfigEditor.Seams().Caution = &m_CautionViewer;
    m_Prompts.Dialogs().Set<CardConfigEditor>(&m_CardConfigEditor);
    m_CardOperationViews.RegisterWith(m_Prompts);
    m_FirmwarePrompts.Register(m_Prompts.Dialogs());
    // The engine keeps the host, the prompts, the factory and the settings, so it is built last
    // and destroyed first.
    m_pEngine = std::make_unique<Engine>(m_Host, m_Prompts, *interfaces, m_Settings);
    m_pEngine->SetObserver(this);
    OnInitDialog();
}

CKolvraDlg::~CKolvraDlg()
{
    // The observer is cleared before Shutdown so that nothing the engine reports while stopping
    // reaches a window being destroyed.
    m_pEngine->SetObserver(nullptr);
    m_pEngine->Shutdown();
    m_pEngine.reset();
    // QApplication keeps override cursors on a stack, so a wait cursor still shown would outlive
    // the window.
    if (m_bWaitCursorShown)
        QApplication::restoreOverrideCursor();
    // The network configuration dialog may have changed the frame format since start-up.
    SaveSettingsAndCloseLog(m_Settings, CNetworkIntf::UseStandardEthernet());
}

void CKolvraDlg::OnInitDialog()
{
    // Qt gives no portable access to the window's system menu; the window's own context menu
    // carries its entries instead.
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    auto* aboutAction = new QAction(QStringLiteral("&About Kolvra..."), this);
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, &CKolvraDlg::OnAbout);
    addAction(aboutAction);
    setWindowTitle(QString::fromStdString(ModuleVersionInfo.InternalName + " -- " + ModuleVersionInfo.ProductName));
    SetUpCardList();
    // Room for every column of the card list beside the buttons.
    resize(1000, 680);
    ConnectControls();
    // Started last, once the list columns exist and every control is connected.
    m_pEngine->Start();
}

void CKolvraDlg::SetUpCardList()
{
    QTreeWidget* list = m_Ui->cardList;
    const QFontMetrics metrics(list->font());
    for (int column = 0; column < CardRow::ColumnCount; ++column) {
        // Width is the sample's advance in the list's font plus 16 for the cell margins.
        list->setColumnWidth(column, metrics.horizontalAdvance(kColumns[column].sample) + kColumnPadding);
        list->headerItem()->setTextAlignment(column, kColumns[column].alignment);
    }
}

void CKolvraDlg::ConnectControls()
{
    Engine& engine = *m_pEngine;
    m_pMethodRadios = new QButtonGroup(this);
    // The button ids are the method numbers, so MethodChanged can find a radio through
    // button(method).
    m_pMethodRadios->addButton(m_Ui->methodPckRadio, MethodPck);
    m_pMethodRadios->addButton(m_Ui->methodNetworkRadio, MethodNetwork);
    m_pMethodRadios->addButton(m_Ui->methodPcmciaRadio, MethodPcmcia);
    m_pMethodRadios->addButton(m_Ui->methodDirectRadio, MethodDirect);
    connect(m_pMethodRadios, &QButtonGroup::idClicked, this, [&engine](int id) { engine.Methods().OnMethodClicked(id); });

    const auto onClick = [this](QPushButton* button, auto action) { connect(button, &QPushButton::clicked, this, action); };
    onClick(m_Ui->configureInterfaceButton, [&engine] { engine.Methods().OnConfigureInterface(); });
    onClick(m_Ui->pckUnlockButton, [&engine] { engine.Methods().OnPckUnlock(); });
    onClick(m_Ui->discoverButton, [&engine] { engine.ListActions().OnDiscoverCards(); });
    onClick(m_Ui->removeCardButton, [&engine] { engine.ListActions().OnRemoveCard(); });
    onClick(m_Ui->removeAllButton, [&engine] { engine.ListActions().OnRemoveAllCards(); });
    onClick(m_Ui->configButton, [&engine] { engine.ListActions().OnEditCard(); });
    // Fetched once and captured by reference, like the engine, for the three buttons below.
    CardOperations& operations = *engine.Part<CardOperations>();
    onClick(m_Ui->statsButton, [&operations] { operations.OnGetStatistics(); });
    onClick(m_Ui->infoButton, [&operations] { operations.OnGetExpInfo(); });
    onClick(m_Ui->sarTestButton, [&operations] { operations.OnSarTest(); });
    onClick(m_Ui->featuresListButton, [this, &engine] {
        // The busy cursor is cleared before the modal features dialog opens.
        engine.SetBusy(false);
        CFeaturesDlg features(this);
        features.exec();
    });
    onClick(m_Ui->resetCardButton, [&engine] { engine.ListActions().OnResetCard(); });
    onClick(m_Ui->updateFirmwareButton, [&engine] { engine.Part<FirmwareTransfer>()->OnUpdateFirmware(); });
    onClick(m_Ui->clearHistoryButton, [&engine] { engine.ListActions().OnClearHistory(); });
    onClick(m_Ui->clearAllHistoryButton, [&engine] { engine.ListActions().OnClearAllHistory(); });
    onClick(m_Ui->aboutButton, [this] { OnAbout(); });

    QTreeWidget* list = m_Ui->cardList;
    // The engine receives the first selected row's key, or no key when nothing is selected.
    connect(list, &QTreeWidget::itemSelectionChanged, this,
            [this, &engine] { engine.ListActions().OnSelectionChanged(SelectedKey()); });
    // Qt selects a row wherever on it the click lands.
    connect(list, &QTreeWidget::itemClicked, this,
            [this, &engine](QTreeWidgetItem* item) { engine.ListActions().OnClickCardList(KeyOf(item)); });
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this, &engine](QTreeWidgetItem* item) { engine.ListActions().OnDoubleClickCardList(KeyOf(item)); });
}

void CKolvraDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

std::optional<UnitKey> CKolvraDlg::KeyOf(const QTreeWidgetItem* item) const
{
    // A click on empty space gives a null item and therefore no key.
    if (item == nullptr)
        return std::nullopt;
    // Reads the key that CardRowInserted stored under Qt::UserRole in column 0.
    return UnitKey(item->data(0, Qt::UserRole).toUInt());
}

std::optional<UnitKey> CKolvraDlg::SelectedKey() const
{
    const QList<QTreeWidgetItem*> selected = m_Ui->cardList->selectedItems();
    return selected.isEmpty() ? std::nullopt : KeyOf(selected.front());
}

// ---- what the engine reports ------------------------------------------------------------------

void CKolvraDlg::CardRowInserted(int row, const CardRow& texts)
{
    auto* item = new QTreeWidgetItem;
    for (int column = 0; column < CardRow::ColumnCount; ++column) {
        item->setText(column, QString::fromStdString(texts.columns[std::size_t(column)]));
        item->setTextAlignment(column, kColumns[column].alignment);
    }
    // Stored so KeyOf can turn a clicked item back into its UnitKey.
    item->setData(0, Qt::UserRole, QVariant::fromValue(uint(texts.key)));
    m_Ui->cardList->insertTopLevelItem(row, item);
}

void CKolvraDlg::CardRowRemoved(int row)
{
    // takeTopLevelItem hands the item over and returns null for a row out of range, where the
    // delete does nothing.
    delete m_Ui->cardList->takeTopLevelItem(row);
}

void CKolvraDlg::CardRowsCleared()
{
    m_Ui->cardList->clear();
}

void CKolvraDlg::CardSelectionCleared()
{
    m_Ui->cardList->clearSelection();
}

void CKolvraDlg::HistoryShown(const std::vector<std::string>& lines)
{
    QListWidget* history = m_Ui->historyList;
    history->clear();
    for (const std::string& line : lines)
        history->addItem(QString::fromStdString(line));
    // Makes the newest line current; with no lines this is row -1, so nothing is current.
    history->setCurrentRow(history->count() - 1);
}

void CKolvraDlg::HistoryLineAdded(const std::string& line)
{
    QListWidget* history = m_Ui->historyList;
    history->addItem(QString::fromStdString(line));
    // Once the list passes Histories::MaxLines, the oldest line is dropped to keep it at that
    // size.
    if (std::size_t(history->count()) > Histories::MaxLines)
        delete history->takeItem(0);
    history->setCurrentRow(history->count() - 1);
}

void CKolvraDlg::ControlsChanged(const ControlStates& c)
{
    m_Ui->configureInterfaceButton->setEnabled(c.configureInterface);
    m_Ui->pckUnlockButton->setEnabled(c.pckUnlock);
    m_Ui->removeCardButton->setEnabled(c.removeCard);
    m_Ui->removeAllButton->setEnabled(c.removeAll);
    m_Ui->configButton->setEnabled(c.config);
    m_Ui->statsButton->setEnabled(c.stats);
    m_Ui->infoButton->setEnabled(c.info);
    m_Ui->resetCardButton->setEnabled(c.resetCard);
    m_Ui->updateFirmwareButton->setEnabled(c.updateFirmware);
    m_Ui->sarTestButton->setEnabled(c.sarTest);
    m_Ui->clearHistoryButton->setEnabled(c.clearHistory);
    m_Ui->clearAllHistoryButton->setEnabled(c.clearAllHistory);
}

void CKolvraDlg::BusyChanged(bool busy)
{
    // Only real changes pass, so each setOverrideCursor is matched by exactly one
    // restoreOverrideCursor.
    if (busy == m_bWaitCursorShown)
        return;
    m_bWaitCursorShown = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CKolvraDlg::MethodChanged(int method)
{
    // A method with a radio gets that radio checked.
    if (QAbstractButton* radio = m_pMethodRadios->button(method)) {
        radio->setChecked(true);
        return;
    }
    // An exclusive group will not uncheck its checked button, so exclusivity is lifted while every
    // radio is cleared for a method with no radio.
    m_pMethodRadios->setExclusive(false);
    for (QAbstractButton* radio : m_pMethodRadios->buttons())
        radio->setChecked(false);
    m_pMethodRadios->setExclusive(true);
}

void CKolvraDlg::WindowEnabled(bool enabled)
{
    setEnabled(enabled);
}

void CKolvraDlg::CommandRefused(const std::string& text)
{
    // Each refusal is stamped with the time it arrived, as hh:mm:ss.
    const QString now = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    m_Ui->refusalLabel->setText(now + QStringLiteral(" - ") + QString::fromStdString(text));
    m_Ui->refusalLabel->show();
    // start restarts a running timer, so the label stays up for 15 seconds after the latest
    // refusal.
    m_RefusalShown.start();
}

} // namespace kolvra
