#pragma once

namespace kolvra {

// The icons, button sets and answers of the program's message boxes, shared by the Qt boxes and
// by code that only asks for a box through a seam.
enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
// The answers, numbered as the Windows message box numbers them.
enum MessageResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

} // namespace kolvra
