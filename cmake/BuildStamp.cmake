# cmake -DOUTPUT=<file> -P BuildStamp.cmake
# Writes the date and time of this build as C++ constants: "Mmm dd yyyy" with the day padded by
# a blank, and "hh:mm:ss", local time (SOURCE_DATE_EPOCH, when set, fixes them).
string(TIMESTAMP stamp "%b|%d|%Y|%H:%M:%S")
string(REPLACE "|" ";" parts "${stamp}")
list(GET parts 0 month)
list(GET parts 1 day)
list(GET parts 2 year)
list(GET parts 3 time)
string(REGEX REPLACE "^0" " " day "${day}")
file(WRITE "${OUTPUT}" "// Generated at build time; do not edit.\n"
  "namespace kolvra {\n"
  "extern const char kBuildDate[] = \"${month} ${day} ${year}\";\n"
  "extern const char kBuildTime[] = \"${time}\";\n"
  "} // namespace kolvra\n")
