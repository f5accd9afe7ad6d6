#pragma once
// What the file loaders show while they work: the name field, a message box
// and the status line. The main menu fills this in with the real screen;
// tools and tests use the quiet one or record what would have been shown.

#include <string_view>

#include "state/program_state.h"

namespace qv {

class LoaderDisplay {
public:
    virtual ~LoaderDisplay() = default;
    // The main screen's name field (text is the non-zero name bytes).
    virtual void showName(std::string_view text) = 0;
    // A message box with one OK button; returns once it is dismissed.
    virtual void showMessageBox(std::string_view title, std::string_view text) = 0;
    // The status line, drawn at once (progress messages).
    virtual void showStatus(std::string_view text) = 0;
};

class QuietLoaderDisplay : public LoaderDisplay {
public:
    void showName(std::string_view) override {}
    void showMessageBox(std::string_view, std::string_view) override {}
    void showStatus(std::string_view) override {}
};

}  // namespace qv
