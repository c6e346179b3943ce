#pragma once

// SettingsList, StrToIntDef, SettingsFileName: the connection settings and their file.
//
// The settings of one connection: an ordered list of NAME=value lines of 8-bit text.
//
// Lookup compares the key with each line's name (the text before its first "=") without regard
// to case; the first matching line is the one read or replaced, later ones are never touched.
// Lines the program does not understand stay where they are and are saved back unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace session {

class SettingsList {
public:
    // The value of the first line whose name matches `key`; empty text when none does.
    std::string ReadValue(std::string_view key) const;
    // Replaces the first matching line by key=value, or appends key=value as the last line.
    void WriteValue(std::string_view key, std::string_view value);
    // Replaces the whole content with the lines of the file. Returns false, leaving the list
    // empty, when the file cannot be opened or read.
    bool LoadFromFile(const std::string& fileName);
    // Writes every line followed by CR LF, atomically replacing the file; in a folder where no
    // new file can be made, by writing the existing file in place. Returns false when the file
    // cannot be written.
    bool SaveToFile(const std::string& fileName) const;
    void Clear() { lines_.clear(); }

    // Replaces the content with the lines of `text`: a line ends at CR, LF or CR LF; a NUL ends
    // the text; a final line break adds no empty line.
    void SetText(std::string_view text);
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string>::iterator Find(std::string_view key);
    std::vector<std::string>::const_iterator Find(std::string_view key) const;

    std::vector<std::string> lines_;
};

// Reads a signed 32-bit decimal number: leading blanks, an optional sign, then digits to the
// end of the text. Anything else (empty, other characters, out of range) gives `fallback`.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// The settings file: the executable's path with its extension replaced by ".ini" (appended when
// the name has none).
std::string SettingsFileName(const std::string& executablePath);

}  // namespace session
