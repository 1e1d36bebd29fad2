#pragma once

#include <string>

namespace kolvra::test {

// A user's locale for the life of the scope: LC_ALL is set to name ("de_DE.UTF-8"), generated
// with localedef into a private directory when the system does not have it. The locale before
// comes back at the end of the scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return m_bOk; }
    // Why the locale could not be set.
    const std::string& error() const { return m_Error; }

private:
    bool Generate(const std::string& name);

    std::string m_Before;
    std::string m_Directory; // the generated locale's, removed at the end
    bool m_bOk = false;
    std::string m_Error;
};

} // namespace kolvra::test
