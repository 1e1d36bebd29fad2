#include "ui/config/FeaturesDlg.h"

#include "protocol/FeatureTable.h"
#include "ui_FeaturesDlg.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextDocument>

namespace kolvra {

CFeaturesDlg::CFeaturesDlg(QWidget* parent) : QDialog(parent), m_Ui(std::make_unique<Ui::FeaturesDlg>())
{
    m_Ui->setupUi(this);
    // "Courier New" where it is installed, otherwise the system's own fixed-pitch font.
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    m_Ui->featuresText->setFont(font);
    QString text = QString::fromStdString(FeaturesListText());
    m_Ui->featuresText->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Wide enough for the longest line beside the scroll bar, so no range is cut.
    QPlainTextEdit* box = m_Ui->featuresText;
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QString& line : box->toPlainText().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int chrome = 2 * (box->frameWidth() + int(box->document()->documentMargin())) +
                       box->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
    box->setMinimumSize(widest + chrome, 24 * metrics.lineSpacing());
}

CFeaturesDlg::~CFeaturesDlg() = default;

} // namespace kolvra
