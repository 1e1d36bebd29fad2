#include "ui/config/ExpInfoDlg.h"

#include "protocol/ExpansionInfo.h"
#include "ui/config/ConfigDlgUtil.h"
#include "ui_ExpInfoDlg.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

namespace kolvra {

CExpInfoDlg::CExpInfoDlg(std::span<const std::uint8_t> info, QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::ExpInfoDlg>())
{
    m_Ui->setupUi(this);
    SizeColumnsToSamples();
    for (const ExpansionEntry& entry : ParseExpansionInfo(info.data(), info.size())) {
        auto* row = new QTreeWidgetItem(m_Ui->entryList);
        // The card's texts are single bytes, shown as every other dialog shows card text.
        row->setText(0, CardText(entry.BlockName));
        row->setText(1, QString::fromStdString(entry.SegmentText()));
        row->setText(2, QString::fromStdString(entry.LengthText()));
        row->setText(3, CardText(entry.Version));
    }
}

CExpInfoDlg::~CExpInfoDlg() = default;

// Each column is as wide as a sample of its widest content in the list's own font.
void CExpInfoDlg::SizeColumnsToSamples()
{
    static const char* const samples[] = {"WXYZWXYZWXYZWXYZWXYZWXYZ", "WWWX", "WWYZW", "WXYZWXYZWXYZWXYZWXYZ"};
    QTreeWidget* list = m_Ui->entryList;
    const QFontMetrics metrics(list->font());
    // The header draws its own margins around the caption; the cells do the same around the text.
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 8;
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        const int width = metrics.horizontalAdvance(QString::fromLatin1(samples[column])) + padding;
        list->setColumnWidth(column, width);
        total += width;
    }
    list->setMinimumWidth(total + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width());
}

} // namespace kolvra
