#pragma once

// tshark with the WNMP dissector of the source tree, for tests that read their captures with it.

#include "support/SourceTree.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace kolvra::test {

class Tshark {
public:
    // Field name -> value: "" when absent, "~" between the values of a field that occurs more than once.
    using Row = std::map<std::string, std::string>;

    // Empty when tshark is not installed (the test then says "skipped").
    static QString Program() { return QStandardPaths::findExecutable(QStringLiteral("tshark")); }

    static QStringList DissectorArguments()
    {
        const std::string script = (SourceTree() / "wireshark" / "wnmp.lua").string();
        return {QStringLiteral("-X"), QString::fromStdString("lua_script:" + script)};
    }

    // One row per packet of the capture, with the values of the fields asked for. Read twice
    // (-2), so a request knows its answer. Empty rows, and error() set, when tshark failed.
    std::vector<Row> Fields(const std::string& capture, const std::vector<std::string>& fields)
    {
        QStringList arguments;
        arguments << "-2" << "-r" << QString::fromStdString(capture) << "-T" << "fields" << "-E" << "separator=|"
                  << "-E" << "occurrence=a" << "-E" << "aggregator=~";
        for (const std::string& field : fields)
            arguments << "-e" << QString::fromStdString(field);
        std::vector<Row> rows;
        const QString output = Run(arguments);
        for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
            const QStringList values = line.split('|');
            Row row;
            for (std::size_t i = 0; i < fields.size(); ++i)
                row[fields[i]] = i < std::size_t(values.size()) ? values[int(i)].toStdString() : "";
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Every field tshark knows, the dissector's among them ("-G fields").
    QString FieldGlossary() { return Exec(QStringList{"-G", "fields"} + DissectorArguments()); }

    // tshark's output for the arguments after the dissector's.
    QString Run(const QStringList& arguments) { return Exec(DissectorArguments() + arguments); }

    const std::string& error() const { return m_Error; }

private:
    QString Exec(const QStringList& arguments)
    {
        QProcess process;
        process.start(Program(), arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            m_Error = process.readAllStandardError().toStdString();
            return {};
        }
        m_Error.clear();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    std::string m_Error;
};

} // namespace kolvra::test
