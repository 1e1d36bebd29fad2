/*
 * Switches the process locale for a scope and restores it on destruction. The constructor tries
 * the name as given; when the system lacks it, Generate compiles it with localedef into a fresh
 * temporary directory and points LOCPATH there before the second try. The destructor unsets
 * LOCPATH and deletes that directory.
 */
#include "support/ScopedLocale.h"

#include "support/ChildProcess.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace kolvra::test {

ScopedLocale::ScopedLocale(const std::string& name)
{
    if (const char* before = std::setlocale(LC_ALL, nullptr))
        m_Before = before;
    // Generate runs only when the first setlocale fails.
    m_bOk = std::setlocale(LC_ALL, name.c_str()) != nullptr || (Generate(name) && std::setlocale(LC_ALL, name.c_str()));
    // Generate writes its own message when it fails, so this one covers only a generated locale
    // that still cannot be set.
    if (!m_bOk && m_Error.empty())
        m_Error = "the locale " + name + " was generated but cannot be set";
}

ScopedLocale::~ScopedLocale()
{
    // An empty saved name falls back to "C".
    std::setlocale(LC_ALL, m_Before.empty() ? "C" : m_Before.c_str());
    if (!m_Directory.empty()) {
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_Directory, ignored);
    }
}

// "de_DE.UTF-8" from the system's locale sources, into a directory that LOCPATH names.
bool ScopedLocale::Generate(const std::string& name)
{
    // "de_DE.UTF-8" splits into source "de_DE" and charmap "UTF-8"; a name without a dot is
    // compiled with UTF-8.
    const std::size_t dot = name.find('.');
    const std::string source = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    char pattern[] = "/tmp/kolvra-locale-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        m_Error = "no directory for the generated locale";
        return false;
    }
    m_Directory = pattern;
    ChildProcess localedef({"/usr/bin/localedef", "-i", source, "-f", charmap, m_Directory + "/" + name});
    const std::string output = localedef.started() ? localedef.readAll(60000) : std::string();
    const int status = localedef.started() ? localedef.wait(60000) : -1;
    // localedef ends with 1 for warnings about the sources it still compiled.
    if (!std::filesystem::exists(m_Directory + "/" + name + "/LC_NUMERIC")) {
        m_Error = "localedef could not generate " + name + " (status " + std::to_string(status) + ") " + output;
        return false;
    }
    ::setenv("LOCPATH", m_Directory.c_str(), 1);
    return true;
}

} // namespace kolvra::test
