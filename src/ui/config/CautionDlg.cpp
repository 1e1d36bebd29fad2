/*
 * Shows a modal caution text that fits how the card is reached, and lets the user stop it from
 * appearing again. CautionText picks one of five texts by interface method and, for the network
 * method, by whether the card is extended; each text is built at compile time from shared
 * paragraph macros. On OK, the dialog reads the choice list and may clear the CautionWindow option
 * for this run or also write it to the settings file. ShowCautionWindowIfWanted checks that option
 * before building the dialog, so once it is cleared, later calls show nothing.
 */
#include "ui/config/CautionDlg.h"

#include "app/Log.h"
#include "app/Options.h"
#include "ui_CautionDlg.h"

namespace kolvra {

namespace {

// The ids of the interface method radio buttons.
constexpr int kMethodPckSerial = 1000;
// These ids are consecutive, and CautionText compares against exactly these four values.
constexpr int kMethodNetwork = 1001;
constexpr int kMethodPcmcia = 1002;
constexpr int kMethodSerialDirect = 1003;

// Paragraphs that several of the texts share, as literals so each text stays one constant.
#define KOLVRA_COMMAND_CHARACTER_SERIAL_PCMCIA                                                      \
    "If you change the Command Character, this configuration program (and most others) will no "  \
    "longer be able to send/receive commands to/from the card using the serial or PCMCIA "         \
    "interfaces.\r\n\r\n"
// This differs from the serial/PCMCIA paragraph in that only the RF network is left; both network
// texts use it.
#define KOLVRA_COMMAND_CHARACTER_RF_ONLY                                                            \
    "If you change the Command Character, this configuration program (and most others) will no "  \
    "longer be able to send/receive commands to/from the card using anything other than the RF "  \
    "network.\r\n\r\n"
// Only the two network texts include this, since the ESS ID governs reaching the card by radio.
#define KOLVRA_ESS_ID                                                                              \
    "If you change the ESS ID to a value that does not match any access point within range of the " \
    "unit, then it will not be able to associate with any AP and Kolvra will no longer be able to " \
    "talk to the card over the radio network.\r\n\r\n"
// Pasted into the serial-cable text directly and into both network texts through the macro below,
// right after the sentence on changing the I/O mode.
#define KOLVRA_ISA_REASON                                                                          \
    "This is because the external serial interface is part of the Ruzud Uriviva unit, not the "   \
    "OEM card. The Ruzud Uriviva's microprocessor performs the serial-to-parallel conversion and " \
    "talks to the OEM card via its ISA (i.e. parallel) interface. When the wrong card interface " \
    "is configured, the microprocessor cannot talk to the card in order to properly initialize " \
    "it, so it is also unable to connect with the RF network.\r\n\r\n"
// Shared by the basic and extended network texts, placed after their own paragraphs and before the
// closing pointer.
#define KOLVRA_NETWORK_RUZUD_URIVIVA                                                               \
    "Price Checkers are not designed to run in PSP mode. If you are configuring a Ruzud Uriviva, " \
    "do not place it in PSP mode; the results are unpredictable.\r\n\r\n"                          \
    "If you are configuring a Ruzud Uriviva, do not change the I/O mode from ISA to Serial; the " \
    "Ruzud Uriviva will become completely inoperative. " KOLVRA_ISA_REASON
// The closing paragraph of every text except the PCMCIA one, which writes its own variant.
#define KOLVRA_SEE_CAUTION_TXT                                                                     \
    "For more information, including possible ways to recover from these problems, see the "      \
    "CAUTION.TXT file that was distributed with Kolvra.\r\n"

// serial cable to a Ruzud Uriviva
constexpr const char* kPckSerial =
    "You are editing a Ruzud Uriviva's OEM card in serial mode, and you need to be very careful "
    "in several areas.\r\n\r\n" KOLVRA_COMMAND_CHARACTER_SERIAL_PCMCIA
    "Price Checkers are not designed to run in PSP mode. Do not place a Ruzud Uriviva's OEM card "
    "in PSP mode; the results are unpredictable.\r\n\r\n"
    "If you change the I/O mode from ISA to Serial, the Ruzud Uriviva will become completely "
    "inoperative. " KOLVRA_ISA_REASON KOLVRA_SEE_CAUTION_TXT;

// network, basic card
constexpr const char* kNetworkBasic =
    "You are editing a basic OEM card in network mode, and you need to be very careful in several "
    "areas.\r\n\r\n" KOLVRA_COMMAND_CHARACTER_RF_ONLY KOLVRA_ESS_ID KOLVRA_NETWORK_RUZUD_URIVIVA
        KOLVRA_SEE_CAUTION_TXT;

// network, card with extended configuration data
constexpr const char* kNetworkExtended =
    "You are editing an extended OEM card in network mode, and you need to be very careful in "
    "several areas.\r\n\r\n" KOLVRA_COMMAND_CHARACTER_RF_ONLY KOLVRA_ESS_ID
    "If you set up Enhanced Radio Power Down mode to run with a long \"off\" time or a short "
    "\"on\" time, it will be difficult for Kolvra to communicate with the card again over the "
    "radio network.\r\n\r\n"
    "If you turn on Ad Hoc mode, the card will only talk to other cards, not an AP.  Therefore, "
    "Kolvra will be unable to turn off Ad Hoc mode using the RF Network interface.\r\n\r\n"
    KOLVRA_NETWORK_RUZUD_URIVIVA KOLVRA_SEE_CAUTION_TXT;

// PCMCIA
constexpr const char* kPcmcia =
    "You are editing an OEM card using the PCMCIA interface; there is only one known danger area "
    "when configuring a card in this way:\r\n\r\n" KOLVRA_COMMAND_CHARACTER_SERIAL_PCMCIA
    "Using the PCMCIA interface is otherwise very safe because you have direct access to the "
    "card.  However, it is fairly easy to misconfigure a card so that it won't work in its "
    "intended application.  Please refer to Kolvra's CAUTION.TXT file for more "
    "information.\r\n\r\n"
    "In general, editing a card's configuration via the PCMCIA interface is a reliable way to "
    "recover from configuration errors that have inadvertently disabled the card for use in its "
    "intended application.\r\n\r\n"
    "Please note that PCMCIA cannot be used with Kolvra running on Windows 98 (first edition) or "
    "Windows NT.  This is because the card driver is based on WDM (Windows Driver Model), and "
    "older operating systems do not support that interface.\r\n\r\n"
    "For more information, including possible ways to recover from various configuration "
    "problems, see the CAUTION.TXT file that was distributed with Kolvra.\r\n";

// serial direct to the card
constexpr const char* kSerialDirect =
    "You are editing an OEM card in serial direct mode, and you need to be very careful in "
    "several areas.\r\n\r\n" KOLVRA_COMMAND_CHARACTER_SERIAL_PCMCIA
    "If you change the I/O mode from Serial to ISA, the card's serial interface will be disabled.  "
    "You will no longer be able to talk to the card using the serial interface.\r\n\r\n"
    "If you set the card's baud rate to below 9600 baud, you may not be able to communicate with "
    "it any longer via the serial interface.  With this interface, commands are preceded by a "
    "break signal. Some OEM cards, however, have trouble recognizing a break if their baud rate "
    "is set below 9600.  Therefore, they will stop recognizing commands sent via the serial "
    "interface.\r\n\r\n" KOLVRA_SEE_CAUTION_TXT;

#undef KOLVRA_COMMAND_CHARACTER_SERIAL_PCMCIA
#undef KOLVRA_COMMAND_CHARACTER_RF_ONLY
#undef KOLVRA_ESS_ID
#undef KOLVRA_ISA_REASON
#undef KOLVRA_NETWORK_RUZUD_URIVIVA
#undef KOLVRA_SEE_CAUTION_TXT

} // namespace

// Returns a pointer to a static literal, so the caller keeps no ownership. The network method is
// the only one split by extendedCard; any id outside the four constants takes the default branch.
const char* CCautionDlg::CautionText(int interfaceMethod, bool extendedCard)
{
    switch (interfaceMethod) {
    case kMethodPckSerial: return kPckSerial;
    // The extended text adds paragraphs on Enhanced Radio Power Down and Ad Hoc mode, and drops
    // none of the basic ones.
    case kMethodNetwork: return extendedCard ? kNetworkExtended : kNetworkBasic;
    case kMethodPcmcia: return kPcmcia;
    case kMethodSerialDirect: return kSerialDirect;
    default: return "";
    }
}

// settings is taken by value and moved into m_Settings, so the dialog keeps its own copy for a
// later write in accept.
CCautionDlg::CCautionDlg(int interfaceMethod, bool extendedCard, CSettings settings, QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::CautionDlg>()), m_Settings(std::move(settings))
{
    m_Ui->setupUi(this);
    // Only acceptance is wired here; the choice is acted on in accept, not when the list changes.
    connect(m_Ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The texts keep the CR LF line ends they are written with; the text box wants LF alone.
    QString text = QString::fromLatin1(CautionText(interfaceMethod, extendedCard));
    m_Ui->cautionText->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Starting at AlwaysShow means that pressing OK without touching the list leaves the option
    // unchanged.
    m_Ui->choiceList->setCurrentIndex(AlwaysShow);
}

CCautionDlg::~CCautionDlg() = default;

// Acts on the chosen entry before closing. For example, NotThisSession clears only the in-memory
// option, so the window returns on the next run, while NeverAgain also stores false in the
// settings file.
void CCautionDlg::accept()
{
    // The index is compared directly with the choice enumerators, so the list's item order must
    // follow them.
    const int choice = m_Ui->choiceList->currentIndex();
    if (choice == NotThisSession || choice == NeverAgain)
        Options().CautionWindow = false;
    // The && means the settings file is written only for NeverAgain. A failed write is only
    // logged, with no message to the user, and the dialog still closes.
    if (choice == NeverAgain && !m_Settings.Write(setting::CautionWindow, false))
        KLOG(LogWarning, "CCautionDlg::OnOK", "Unable to write CautionWindow to %s",
             m_Settings.FilePath(SettingsFileId::Main).c_str());
    // The base accept runs last, after the option has been changed, and ends the modal exec with
    // Accepted.
    QDialog::accept();
}

// The option check comes first, so no dialog is built when the window is switched off. The
// settings are copied into the dialog, which is why they can be passed as const.
void ShowCautionWindowIfWanted(int interfaceMethod, bool extendedCard, const CSettings& settings, QWidget* parent)
{
    if (!Options().CautionWindow)
        return;
    CCautionDlg caution(interfaceMethod, extendedCard, settings, parent);
    caution.exec();
}

} // namespace kolvra
