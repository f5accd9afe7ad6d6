#pragma once
// How qvtool prints the tracker's bytes: JSON strings whose characters have
// the byte values as code points (so byte 248 is "\u00f8"), hex dumps, and
// code-page-437 text turned into UTF-8 for a terminal.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace qv::tool {

// The error number of the first write to stdout that failed, 0 while none
// has; the run's end reports it (a full disk says so).
inline int& outputError() {
    static int error = 0;
    return error;
}

// Text to stdout, remembering why it did not get there.
inline void writeOutput(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError() == 0) {
        outputError() = errno ? errno : EIO;
    }
}

// Each byte becomes the character with the same code; the result is plain ASCII.
inline std::string jsonString(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            out += "\\u00";
            out += HEX[b >> 4];
            out += HEX[b & 0x0F];
        }
    }
    out += '"';
    return out;
}

inline void appendHex(std::string& out, std::span<const uint8_t> bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
    }
}

// Code page 437 to UTF-8. Control codes, which a DOS screen would show as
// symbols, become '.' so the output stays one line per item.
inline std::string dosTextToUtf8(std::string_view bytes) {
    static constexpr const char* UPPER[128] = {
        "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  //
        "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  //
        "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  //
        "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  //
        "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  //
        "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  //
        "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  //
        "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
    };
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b >= 0x80) {
            out += UPPER[b - 0x80];
        } else if (b < 0x20 || b == 0x7F) {
            out += '.';
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace qv::tool
