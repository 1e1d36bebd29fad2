/*
 * Prints a table either as tab-separated lines with escaped fields or as an indented JSON array of
 * objects.
 */
#include "cli/CliTable.h"

#include "app/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kolvra {

namespace {

void PrintLines(const CliTable& table, std::ostream& out)
{
    for (const std::vector<std::string>& row : table.rows) {
        // The separator goes before every field but the first, so no line ends with a tab.
        const char* separator = "";
        for (const std::string& field : row) {
            out << separator << EscapedText(field);
            separator = "\t";
        }
        out << '\n';
    }
}

void PrintJson(const CliTable& table, std::ostream& out)
{
    QJsonArray array;
    for (const std::vector<std::string>& row : table.rows) {
        QJsonObject object;
        // A field past the last name is left out of the JSON, and a short row simply lacks the
        // later keys.
        for (std::size_t i = 0; i < row.size() && i < table.names.size(); ++i)
            object.insert(QLatin1String(table.names[i]), QString::fromStdString(row[i]));
        array.append(object);
    }
    out << QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace

void CliTable::Print(bool json, std::ostream& out) const
{
    if (json)
        PrintJson(*this, out);
    else
        PrintLines(*this, out);
}

} // namespace kolvra
