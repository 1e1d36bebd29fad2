#pragma once

#include "config/CardConfigEdit.h"

#include <functional>
#include <string>
#include <vector>

namespace kolvra::test {

// The Card Configuration dialog as a script: what it does to the edit and its answer (true:
// "Program Card and Exit"). By default it renames the card and programs it. Keeps every edit it
// was opened on.
class ScriptedCardConfigEditor : public CardConfigEditor {
public:
    explicit ScriptedCardConfigEditor(std::string newName = "RENAMED")
        : script([newName](CardConfigEdit& edit) {
              edit.Record.Set<CardConfig::UnitName>(newName);
              return true;
          })
    {
    }

    bool Edit(CardConfigEdit& edit) override
    {
        seen.push_back(edit);
        return script(edit);
    }

    std::function<bool(CardConfigEdit&)> script;
    std::vector<CardConfigEdit> seen;
};

} // namespace kolvra::test
