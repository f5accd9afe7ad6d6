/*
 * Turns the text of a song into a SongSource and works out how long one pass of it lasts.
 * Parser::run goes line by line: splitWords cuts the words, statement picks a handler, and the
 * handlers fill maps that run checks and moves into the result after the last line. Rows take two
 * steps: items expands macros and repeats into a flat list, then place fills a track's next cells
 * from it. Instruments, macros and copied patterns must be defined before use, while order entries
 * may name later patterns. The first problem ends the parse with a SourceError.
 */
#include "tools/qvsong/song_source.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/pc.h"

namespace qv::songtool {

namespace {

constexpr int MAX_BAR_ROWS = ROWS_PER_PATTERN;
constexpr int LOWEST_TIMER_DIVISOR = 4'096;  // the configuration screen's lower bound
constexpr int MAX_OCTAVE = 7;                // the FM note table stops at block 7
constexpr int MAX_SOURCE_INSTRUMENT = 255;   // the song file's instrument field holds two hex digits

// One word of a line; quoted words keep their spaces and lose their quotes.
struct Word {
    std::string text;
    // Kept because the quotes are gone from text: it lets handlers refuse "12" where a number is
    // due, and demand quotes around a name.
    bool quoted = false;
};

// Works on a single line, so a quoted name cannot run over a line end. A ';' outside quotes ends
// the line even in the middle of a word, while one inside quotes belongs to the name.
std::vector<Word> splitWords(std::string_view line, int lineNumber) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The '\r' counts as a blank because the source is read in binary, where lines may end in
        // "\r\n".
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (c == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) throw SourceError(lineNumber, "a quoted name has no closing quote");
            words.push_back({std::string(line.substr(i + 1, close - i - 1)), true});
            i = close + 1;
        } else {
            size_t end = i;
            // A quote also ends a plain word, so abc"d e" gives two words: abc, and the quoted d
            // e. The loop takes at least one character, so an unquoted word is never empty.
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
                   line[end] != ';' && line[end] != '"') {
                ++end;
            }
            words.push_back({std::string(line.substr(i, end - i)), false});
            i = end;
        }
    }
    return words;
}

// The whole text must be the number: "12x", an empty text and a value too large for int all give
// nullopt. from_chars accepts a leading '-', but no '+' or blank.
std::optional<int> parseDecimal(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

// What a row of a track gets: a whole cell, or an instrument or effect held
// for the next row.
struct Item {
    // A Row item uses up one row of the track; the other two kinds use none and wait in the
    // TrackDraft until the next Row item arrives.
    enum class Kind { Row, NextInstrument, NextEffect } kind = Kind::Row;
    PatternCell cell;
    // Needed because ":000" is a written effect whose values look the same as no effect; place
    // relies on this flag to notice two effects on one row.
    bool hasEffect = false;
};

// The body is turned into items when it is defined, so the instruments and macros it uses must
// already exist, and nested macros are stored expanded.
struct Macro {
    std::vector<Item> items;
    int line = 0;
};

// Two characters for each of the 12 semitones, so semitone s starts at 2 * s; parseNote and
// noteName both index it this way.
const char* const NOTE_LETTERS = "C-C#D-D#E-F-F#G-G#A-A#B-";

// The reverse of parseNote, for messages. The note must not be 0: 66 gives index 65, semitone 1
// and octave 4, so "C#4".
std::string noteName(uint8_t note) {
    const int index = note - 1;
    const int semitone = index % 16;
    std::string name(NOTE_LETTERS + 2 * semitone, 2);
    return name + char('0' + index / 16);
}

// "C-4", "F#2": a note byte, octave x 16 + semitone + 1.
std::optional<uint8_t> parseNote(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (text[0] == NOTE_LETTERS[2 * semitone] && text[1] == NOTE_LETTERS[2 * semitone + 1]) {
            if (text[2] < '0' || text[2] > '0' + MAX_OCTAVE) return std::nullopt;
            // "F#2" is semitone 6 in octave 2, so 2 * 16 + 6 + 1 = 39. The added 1 keeps 0 free to
            // mean that a cell has no note.
            return static_cast<uint8_t>((text[2] - '0') * 16 + semitone + 1);
        }
    }
    return std::nullopt;
}

// Note bytes step by 16 per octave but use 12 of those values, so the sum is done on a plain
// semitone count. B-4 is 76: index 75 gives pitch 4 * 12 + 11 = 59, one up is 60, and that becomes
// 5 * 16 + 0 + 1 = 81, C-5. Pitches outside 0 to 95 give nullopt.
std::optional<uint8_t> transposeNote(uint8_t note, int semitones) {
    const int index = note - 1;
    const int pitch = (index / 16) * 12 + index % 16 + semitones;
    if (pitch < 0 || pitch > MAX_OCTAVE * 12 + 11) return std::nullopt;
    return static_cast<uint8_t>((pitch / 12) * 16 + pitch % 12 + 1);
}

// How far one track of the open pattern has been filled. It outlives a single line, so several
// lines for the same track carry on from each other.
struct TrackDraft {
    int row = 0;  // the next row to fill
    // Set by the track's first line, which clears the cells that 'from' may have copied; later
    // lines must not clear them again.
    bool written = false;
    // A held instrument or effect may wait past the end of a line; the first row of the track's
    // next line then takes it.
    std::optional<Item> heldInstrument;
    std::optional<Item> heldEffect;
    // Line of the latest '@' or '!', so that closeSection can point at it when no row follows.
    int heldLine = 0;
};

struct PatternDraft {
    PatternCells cells;
    std::vector<TrackDraft> tracks;
    // Line of the 'pattern' statement, which run names when a lower pattern number is missing.
    int line = 0;
};

// Says where a named operator setting goes: a value from 0 to limit is shifted left by shift and
// merged into the byte chosen by registerIndex.
struct OperatorField {
    std::string_view key;
    int limit;
    int registerIndex;  // 0: group 20h, 1: 40h, 2: 60h, 3: 80h, 4: E0h
    int shift;
};

// Fields that share a registerIndex occupy separate bits, so operatorLine can OR them together in
// whatever order they are written.
constexpr OperatorField OPERATOR_FIELDS[] = {
    {"tremolo", 1, 0, 7}, {"vibrato", 1, 0, 6}, {"hold", 1, 0, 5},    {"ksr", 1, 0, 4},
    {"mult", 15, 0, 0},   {"ksl", 3, 1, 6},     {"level", 63, 1, 0},  {"attack", 15, 2, 4},
    {"decay", 15, 2, 0},  {"sustain", 15, 3, 4}, {"release", 15, 3, 0}, {"wave", 3, 4, 0},
};

// Voice bytes of the four operator groups and the wave select, modulator then carrier.
constexpr std::array<int, 5> MODULATOR_BYTES = {VOICE_MOD_20, VOICE_MOD_40, VOICE_MOD_60, VOICE_MOD_80, VOICE_MOD_E0};
// Must keep the same order as MODULATOR_BYTES, since registerIndex picks from either array.
constexpr std::array<int, 5> CARRIER_BYTES = {VOICE_CAR_20, VOICE_CAR_40, VOICE_CAR_60, VOICE_CAR_80, VOICE_CAR_E0};

// Holds the state of one parse. run moves song_ out at the end, so each text needs a Parser of its
// own, as parseSongSource does.
class Parser {
public:
    SongSource run(std::string_view text);

private:
    [[noreturn]] void fail(const std::string& message) const { throw SourceError(line_, message); }

    void statement(const std::vector<Word>& words);
    void closeSection();
    int number(const Word& word, std::string_view what, int low, int high) const;
    void expectCount(const std::vector<Word>& words, size_t count, std::string_view usage) const;

    void instrumentLine(const std::vector<Word>& words);
    void operatorLine(const std::vector<Word>& words, bool carrier);
    void channelLine(const std::vector<Word>& words);
    void patternLine(const std::vector<Word>& words);
    void trackLine(const std::vector<Word>& words);

    // Turns words into items; '|' checks that firstRow plus the rows so far
    // is a whole number of bars.
    std::vector<Item> items(const std::vector<Word>& words, size_t from, int firstRow) const;
    Item rowItem(std::string_view word) const;
    uint8_t instrumentNumber(std::string_view text) const;
    Item effectItem(std::string_view text) const;
    void place(TrackDraft& track, int trackNumber, const Item& item);

    SongSource song_;
    int line_ = 0;
    // Rows per bar for the '|' check. Lines before a 'bar' statement are checked against 16.
    int bar_ = 16;
    // A std::map keeps its elements in place when others are added, which instrument_ and pattern_
    // depend on, and it yields the numbers in ascending order for the result.
    std::map<int, InstrumentSource> instruments_;
    std::map<std::string, Macro, std::less<>> macros_;
    std::map<int, PatternDraft> patterns_;
    std::set<std::string, std::less<>> seenSettings_;
    // Runs parallel to song_.order: one line number per entry, so that a bad entry can be reported
    // after the whole text is read.
    std::vector<int> orderLines_;
    int restartLine_ = 0;

    enum class Section { None, Instrument, Pattern } section_ = Section::None;
    // Points into instruments_ while an instrument section is open and is null otherwise; pattern_
    // does the same for patterns_.
    InstrumentSource* instrument_ = nullptr;
    int instrumentLine_ = 0;
    bool haveModulator_ = false, haveCarrier_ = false, haveChannel_ = false;
    PatternDraft* pattern_ = nullptr;
};

// Quoted words count as no number, so "5" in quotes is refused. Both bounds are inclusive, and
// callers choose them so that their narrowing casts lose nothing.
int Parser::number(const Word& word, std::string_view what, int low, int high) const {
    const auto value = word.quoted ? std::nullopt : parseDecimal(word.text);
    if (!value || *value < low || *value > high) {
        fail(std::string(what) + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not '" + word.text + "'");
    }
    return *value;
}

void Parser::expectCount(const std::vector<Word>& words, size_t count, std::string_view usage) const {
    if (words.size() != count) fail("expected '" + std::string(usage) + "'");
}

SongSource Parser::run(std::string_view text) {
    size_t start = 0;
    // The second condition lets an empty text through once, so that line_ becomes 1 and the errors
    // below name a real line. A final newline adds no extra line.
    while (start < text.size() || (start == 0 && text.empty())) {
        const size_t end = std::min(text.find('\n', start), text.size());
        ++line_;
        const std::string_view line = text.substr(start, end - start);
        if (line.find('\0') != std::string_view::npos) fail("the source holds a zero byte; it must be plain text");
        const auto words = splitWords(line, line_);
        if (!words.empty()) statement(words);
        start = end + 1;
    }
    // No statement follows the last section, so it has to be checked and closed here.
    closeSection();

    if (song_.channels == 0) fail("no 'channels' statement");
    if (patterns_.empty()) fail("no patterns");
    // The map is sorted, so its last key is the highest pattern number; every number below it must
    // exist too.
    const int patternCount = patterns_.rbegin()->first + 1;
    for (int p = 0; p < patternCount; ++p) {
        if (!patterns_.contains(p)) {
            // The highest pattern is always present, so a missing p has a later neighbour and
            // upper_bound cannot return end() here. The error names that neighbour's line.
            throw SourceError(patterns_.upper_bound(p)->second.line,
                              "pattern " + std::to_string(p) + " is missing: patterns are numbered from 0 without gaps");
        }
        song_.patterns.push_back(std::move(patterns_[p].cells));
    }
    if (song_.order.empty()) fail("no 'order' list");
    // Checked at the end because an 'order' line may stand before the patterns it names.
    for (size_t i = 0; i < song_.order.size(); ++i) {
        if (song_.order[i] >= patternCount) {
            throw SourceError(orderLines_[i], "the order list names pattern " + std::to_string(song_.order[i]) +
                                                  ", which is not defined");
        }
    }
    // The order list may come after 'restart' or grow over several lines, so its length is not
    // known before this point. loopSeconds needs the position to be valid.
    if (song_.restartPosition >= int(song_.order.size())) {
        throw SourceError(restartLine_, "restart position " + std::to_string(song_.restartPosition) +
                                            " is not in the order list (positions 0 to " +
                                            std::to_string(song_.order.size() - 1) + ")");
    }
    // Ascending order matters: SongSource::instrumentCount takes the last entry's number as the
    // highest.
    for (auto& [number, instrument] : instruments_) song_.instruments.push_back(std::move(instrument));
    return std::move(song_);
}

// Lines that belong to the open section are tried first; anything else is a top-level statement.
// words must not be empty, which run makes sure of.
void Parser::statement(const std::vector<Word>& words) {
    const Word& head = words[0];
    if (head.quoted) fail("a line starts with a keyword, not a quoted name");
    const std::string_view key = head.text;

    if (section_ == Section::Instrument) {
        if (key == "mod") return operatorLine(words, false);
        if (key == "car") return operatorLine(words, true);
        if (key == "feedback" || key == "connection") return channelLine(words);
    }
    if (section_ == Section::Pattern && !key.empty() && key.back() == ':') return trackLine(words);

    const bool setting = key == "song" || key == "channels" || key == "divisor" || key == "restart" || key == "bar";
    // Refusing a second 'channels' also protects the patterns: their cells are laid out with that
    // count, so it must not change once one exists.
    if (setting && !seenSettings_.insert(std::string(key)).second) fail("'" + std::string(key) + "' is given twice");
    // The old section is checked and closed before a new statement runs. A 'define' or 'order'
    // between track lines therefore ends the pattern, and a track line after it is refused.
    if (setting || key == "order" || key == "define" || key == "instrument" || key == "pattern") closeSection();

    if (key == "song") {
        if (words.size() != 2 || !words[1].quoted) fail("expected 'song \"NAME\"'");
        const std::string& name = words[1].text;
        if (name.size() > NAME_BYTES) fail("the song name has more than 20 characters");
        if (std::any_of(name.begin(), name.end(), [](char c) { return c < ' ' || c > '~'; })) {
            fail("the song name holds a character that is not printable ASCII");
        }
        song_.name = name;
    } else if (key == "channels") {
        expectCount(words, 2, "channels N");
        song_.channels = number(words[1], "channels", 1, MAX_CHANNELS);
    } else if (key == "divisor") {
        expectCount(words, 2, "divisor N");
        song_.timerDivisor = static_cast<uint16_t>(number(words[1], "divisor", LOWEST_TIMER_DIVISOR, 65'535));
    } else if (key == "restart") {
        expectCount(words, 2, "restart POSITION");
        song_.restartPosition = number(words[1], "restart", 0, MAX_SONG_LENGTH - 1);
        restartLine_ = line_;
    } else if (key == "bar") {
        expectCount(words, 2, "bar ROWS");
        bar_ = number(words[1], "bar", 1, MAX_BAR_ROWS);
    } else if (key == "order") {
        if (words.size() < 2) fail("expected 'order PATTERN...'");
        for (size_t i = 1; i < words.size(); ++i) {
            // Tested before each entry is added, since several 'order' lines add to the same list.
            if (song_.order.size() == MAX_SONG_LENGTH) fail("the order list has more than 256 positions");
            song_.order.push_back(static_cast<uint8_t>(number(words[i], "an order entry", 0, MAX_PATTERNS - 1)));
            orderLines_.push_back(line_);
        }
    } else if (key == "define") {
        if (words.size() < 2 || words[1].quoted || words[1].text.empty()) fail("expected 'define NAME TOKENS...'");
        const std::string& name = words[1].text;
        const bool nameOk = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!nameOk) fail("a define name is made of letters, digits and '_', not '" + name + "'");
        if (macros_.contains(name)) fail("'" + name + "' is defined twice");
        // Bar lines in a body are counted from the body's own first row. items drops them, so they
        // are not checked again where the macro is used.
        macros_[name] = Macro{items(words, 2, 0), line_};
    } else if (key == "instrument") {
        instrumentLine(words);
    } else if (key == "pattern") {
        patternLine(words);
    } else if (key == "mod" || key == "car" || key == "feedback" || key == "connection") {
        fail("'" + std::string(key) + "' belongs inside an instrument");
    } else if (!key.empty() && key.back() == ':') {
        fail("a track line belongs inside a pattern");
    } else {
        fail("unknown statement '" + std::string(key) + "'");
    }
}

// Does the checks that need the whole section, then leaves no section open. Its errors name the
// line at fault inside the section, not the line that ended it.
void Parser::closeSection() {
    if (section_ == Section::Instrument) {
        const std::string which = "instrument " + std::to_string(instrument_->number);
        // A missing 'feedback' or 'connection' line is accepted: the voice byte then stays 0,
        // which means feedback 0 and connection fm.
        if (!haveModulator_ || !haveCarrier_) {
            throw SourceError(instrumentLine_, which + " needs a 'mod' and a 'car' line");
        }
    }
    if (section_ == Section::Pattern) {
        for (size_t t = 0; t < pattern_->tracks.size(); ++t) {
            const TrackDraft& track = pattern_->tracks[t];
            // Reached for example when '@3' follows the last row written for a track; without this
            // check the instrument would be dropped unnoticed.
            if (track.heldInstrument || track.heldEffect) {
                throw SourceError(track.heldLine, "track " + std::to_string(t) +
                                                      " ends with an '@' or '!' that has no row left to go to");
            }
        }
    }
    section_ = Section::None;
    instrument_ = nullptr;
    pattern_ = nullptr;
}

void Parser::instrumentLine(const std::vector<Word>& words) {
    if (words.size() != 3 || !words[2].quoted) fail("expected 'instrument N \"NAME\"'");
    const int n = number(words[1], "an instrument number", 1, MAX_SOURCE_INSTRUMENT);
    if (instruments_.contains(n)) fail("instrument " + std::to_string(n) + " is defined twice");
    const std::string& name = words[2].text;
    if (name.size() > NAME_BYTES) fail("an instrument name has more than 20 characters");
    if (std::any_of(name.begin(), name.end(), [](char c) { return c < ' ' || c > '~'; })) {
        fail("an instrument name holds a character that is not printable ASCII");
    }
    // Creates the entry at once, so the 'mod', 'car' and channel lines that follow write straight
    // into its voice through instrument_.
    InstrumentSource& instrument = instruments_[n];
    instrument.number = n;
    instrument.name = name;
    instrument.voice[VOICE_KIND] = FM_VOICE_KIND;
    section_ = Section::Instrument;
    instrument_ = &instrument;
    instrumentLine_ = line_;
    haveModulator_ = haveCarrier_ = haveChannel_ = false;
}

// Collects the fields in five register bytes and stores them at the modulator's or carrier's
// places in the voice. Fields left out are 0, and a bare 'mod' or 'car' gives five zero bytes.
void Parser::operatorLine(const std::vector<Word>& words, bool carrier) {
    const std::array<int, 5>& bytes = carrier ? CARRIER_BYTES : MODULATOR_BYTES;
    bool& seen = carrier ? haveCarrier_ : haveModulator_;
    if (seen) fail("'" + words[0].text + "' is given twice for this instrument");
    seen = true;
    // The keyword plus pairs makes an odd number of words; this also guarantees that words[i + 1]
    // exists in the loop.
    if (words.size() % 2 != 1) fail("'" + words[0].text + "' wants pairs of a field name and a number");
    std::array<int, 5> registers{};
    std::set<std::string_view> keys;
    for (size_t i = 1; i < words.size(); i += 2) {
        const auto field = std::find_if(std::begin(OPERATOR_FIELDS), std::end(OPERATOR_FIELDS),
                                        [&](const OperatorField& f) { return f.key == words[i].text; });
        if (field == std::end(OPERATOR_FIELDS) || words[i].quoted) {
            fail("unknown operator field '" + words[i].text +
                 "' (fields: mult level ksl attack decay sustain release hold vibrato tremolo ksr wave)");
        }
        if (!keys.insert(field->key).second) fail("'" + words[i].text + "' is given twice");
        // 'attack 15 decay 4' both go to index 2: 15 << 4 is F0h, and with 4 merged in the byte is
        // F4h.
        registers[size_t(field->registerIndex)] |= number(words[i + 1], field->key, 0, field->limit) << field->shift;
    }
    for (size_t r = 0; r < bytes.size(); ++r) instrument_->voice[size_t(bytes[r])] = static_cast<uint8_t>(registers[r]);
}

void Parser::channelLine(const std::vector<Word>& words) {
    if (haveChannel_) fail("feedback and connection go on one line per instrument");
    haveChannel_ = true;
    // Here the first keyword is itself half of a pair, so the number of words is even, unlike in
    // operatorLine.
    if (words.size() % 2 != 0) fail("expected 'feedback N connection fm|additive'");
    int value = 0;
    std::set<std::string_view> keys;
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string& key = words[i].text;
        if (!keys.insert(key).second) fail("'" + key + "' is given twice");
        if (key == "feedback") {
            value |= number(words[i + 1], "feedback", 0, 7) << 1;
        } else if (key == "connection") {
            if (words[i + 1].text == "additive") {
                value |= 1;
            } else if (words[i + 1].text != "fm") {
                fail("connection is 'fm' or 'additive', not '" + words[i + 1].text + "'");
            }
        } else {
            fail("expected 'feedback N connection fm|additive', not '" + key + "'");
        }
    }
    // Connection is bit 0 and feedback the three bits above it: 'feedback 3 connection additive'
    // gives 3 << 1 | 1 = 7.
    instrument_->voice[VOICE_C0] = static_cast<uint8_t>(value);
}

// The channel count must be known first because it fixes the size and layout of the cells.
void Parser::patternLine(const std::vector<Word>& words) {
    if (song_.channels == 0) fail("'channels' must come before the first pattern");
    if (words.size() != 2 && !(words.size() == 4 && words[2].text == "from")) {
        fail("expected 'pattern N' or 'pattern N from M'");
    }
    const int n = number(words[1], "a pattern number", 0, MAX_PATTERNS - 1);
    if (patterns_.contains(n)) fail("pattern " + std::to_string(n) + " is defined twice");
    PatternDraft draft;
    draft.line = line_;
    if (words.size() == 4) {
        const int from = number(words[3], "the pattern to copy", 0, MAX_PATTERNS - 1);
        const auto source = patterns_.find(from);
        if (source == patterns_.end()) fail("pattern " + std::to_string(from) + " is not defined yet");
        // Copies the cells but not the track drafts: each track starts again at row 0 and
        // unwritten, so tracks without a line of their own keep the copied rows.
        draft.cells = source->second.cells;
    } else {
        draft.cells.assign(size_t(ROWS_PER_PATTERN) * size_t(song_.channels), PatternCell{});
    }
    draft.tracks.resize(size_t(song_.channels));
    pattern_ = &(patterns_[n] = std::move(draft));
    section_ = Section::Pattern;
}

// Adds rows where the track's last line stopped. Rows never written stay empty, because the first
// line clears the whole track.
void Parser::trackLine(const std::vector<Word>& words) {
    const std::string_view head = std::string_view(words[0].text).substr(0, words[0].text.size() - 1);
    const auto t = parseDecimal(head);
    if (!t || *t < 0 || *t >= song_.channels) {
        fail("'" + words[0].text + "' names no track: tracks are 0: to " + std::to_string(song_.channels - 1) + ":");
    }
    TrackDraft& track = pattern_->tracks[size_t(*t)];
    if (!track.written) {
        // A copied pattern's track is replaced, not added to.
        track.written = true;
        for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
            pattern_->cells[size_t(row) * size_t(song_.channels) + size_t(*t)] = PatternCell{};
        }
    }
    // items gets the row at which this line starts, so '|' is checked against the bars of the
    // pattern and not of the line.
    for (const Item& item : items(words, 1, track.row)) place(track, *t, item);
}

// Puts one item into the open pattern. Held items are stored and return early; a Row item takes
// what is held, fills the cell and moves the track on by one row.
void Parser::place(TrackDraft& track, int trackNumber, const Item& item) {
    if (item.kind == Item::Kind::NextInstrument) {
        if (track.heldInstrument) fail("two '@' in a row for the same row");
        track.heldInstrument = item;
        track.heldLine = line_;
        return;
    }
    if (item.kind == Item::Kind::NextEffect) {
        if (track.heldEffect) fail("two '!' in a row for the same row");
        track.heldEffect = item;
        track.heldLine = line_;
        return;
    }
    // Stands after the held kinds and is reached when a row is wanted, so a track of exactly 64
    // rows passes.
    if (track.row >= ROWS_PER_PATTERN) {
        fail("track " + std::to_string(trackNumber) + " has more than 64 rows in this pattern");
    }
    PatternCell cell = item.cell;
    // The held instrument goes to whatever row comes next, even a '.', so '@3 .' sets an
    // instrument without a note.
    if (track.heldInstrument) {
        if (cell.instrument != 0) fail("row " + std::to_string(track.row) + " gets two instruments ('@' and '/')");
        cell.instrument = track.heldInstrument->cell.instrument;
        track.heldInstrument.reset();
    }
    if (track.heldEffect) {
        if (item.hasEffect) fail("row " + std::to_string(track.row) + " gets two effects ('!' and ':' or '^')");
        cell.effect = track.heldEffect->cell.effect;
        cell.parameter = track.heldEffect->cell.parameter;
        track.heldEffect.reset();
    }
    // Cells lie row by row with one per channel: with 4 channels, row 2 of track 1 is cell 2 * 4 +
    // 1 = 9.
    pattern_->cells[size_t(track.row) * size_t(song_.channels) + size_t(trackNumber)] = cell;
    ++track.row;
}

uint8_t Parser::instrumentNumber(std::string_view text) const {
    const auto n = parseDecimal(text);
    if (!n || *n < 1 || *n > MAX_SOURCE_INSTRUMENT) {
        fail("an instrument number is 1 to 255, not '" + std::string(text) + "'");
    }
    // The lookup sees earlier lines only, so every instrument number in a cell belongs to a
    // defined instrument.
    if (!instruments_.contains(*n)) {
        fail("instrument " + std::to_string(*n) + " is not defined (define instruments before they are used)");
    }
    return static_cast<uint8_t>(*n);
}

// The first digit is the effect and the other two its parameter: "B06" gives effect Bh with
// parameter 6. The length is tested inside the loop, so short, long and non-hex texts share one
// message.
Item Parser::effectItem(std::string_view text) const {
    std::array<int, 3> digits{};
    for (size_t i = 0; i < 3; ++i) {
        const auto d = i < text.size() ? hexDigit(text[i]) : std::nullopt;
        if (text.size() != 3 || !d) fail("an effect is three hex digits, EXY, not '" + std::string(text) + "'");
        digits[i] = *d;
    }
    Item item;
    item.cell.effect = static_cast<uint8_t>(digits[0]);
    item.cell.parameter = static_cast<uint8_t>(digits[1] * 16 + digits[2]);
    item.hasEffect = true;
    return item;
}

// ".", "^" or a note, then "/INSTRUMENT" and ":EXY", each optional.
Item Parser::rowItem(std::string_view word) const {
    const size_t slash = word.find('/');
    const size_t colon = word.find(':');
    if (slash != std::string_view::npos && colon != std::string_view::npos && colon < slash) {
        fail("in '" + std::string(word) + "' the instrument comes before the effect: NOTE/INSTRUMENT:EXY");
    }
    // With neither mark present both positions are npos, and the base is the whole word.
    const std::string_view base = word.substr(0, std::min(slash, colon));
    Item item;
    // Must come before the instrument and note are set, since the assignment replaces the whole
    // item.
    if (colon != std::string_view::npos) item = effectItem(word.substr(colon + 1));
    if (slash != std::string_view::npos) {
        // For "C-4/12:B06" the slash is at 3 and the colon at 6, so 6 - 3 - 1 = 2 characters are
        // taken: "12".
        item.cell.instrument = instrumentNumber(word.substr(slash + 1, colon == std::string_view::npos
                                                                           ? std::string_view::npos
                                                                           : colon - slash - 1));
    }
    if (base == "^") {
        if (slash != std::string_view::npos || colon != std::string_view::npos) {
            fail("'^' (note cut) stands alone, not '" + std::string(word) + "'");
        }
        // A note cut is stored as effect Fh with parameter 2, so it fills the row's effect and
        // cannot be joined with a held '!'.
        item.cell.effect = 0xF;
        item.cell.parameter = 0x02;
        item.hasEffect = true;
    } else if (base != ".") {
        const auto note = parseNote(base);
        if (!note) {
            fail("'" + std::string(base) + "' is no note: write C-4, C#4 ... B-4, octaves 0 to 7 (or '.' or '^')");
        }
        item.cell.note = *note;
    }
    return item;
}

// Expands words into a flat list without touching any track, which lets 'define' and track lines
// share it. rows counts Row items only, because held items take no row.
std::vector<Item> Parser::items(const std::vector<Word>& words, size_t from, int firstRow) const {
    std::vector<Item> out;
    int rows = 0;
    for (size_t w = from; w < words.size(); ++w) {
        if (words[w].quoted) fail("a quoted name cannot stand among the rows");
        std::string_view word = words[w].text;
        if (word == "|") {
            // With 16-row bars, a line that starts at row 16 and has 8 rows before the '|' gives
            // 24 % 16 = 8 and is refused.
            if ((firstRow + rows) % bar_ != 0) {
                fail("bar line after " + std::to_string(rows) + " rows, which is not a whole number of bars (" +
                     std::to_string(bar_) + " rows each)");
            }
            continue;
        }
        // '@' and '!' are handled before the '*' search, so a repeat count on them fails as a bad
        // number or effect.
        if (word[0] == '@') {
            Item item;
            item.kind = Item::Kind::NextInstrument;
            item.cell.instrument = instrumentNumber(word.substr(1));
            out.push_back(item);
            continue;
        }
        if (word[0] == '!') {
            Item item = effectItem(word.substr(1));
            item.kind = Item::Kind::NextEffect;
            out.push_back(item);
            continue;
        }
        int repeat = 1;
        if (const size_t star = word.find('*'); star != std::string_view::npos) {
            const auto n = parseDecimal(word.substr(star + 1));
            if (!n || *n < 1 || *n > ROWS_PER_PATTERN) {
                fail("a repeat count after '*' is 1 to 64, in '" + std::string(word) + "'");
            }
            repeat = *n;
            word = word.substr(0, star);
        }
        std::vector<Item> unit;
        if (!word.empty() && word[0] == '$') {
            // A macro name cannot contain '+' or '-', so the first sign starts the transposition.
            // In "$riff+12" the sign is at 5 and the name is the 4 characters from 1.
            const size_t sign = word.find_first_of("+-");
            const std::string_view name = word.substr(1, sign == std::string_view::npos ? word.npos : sign - 1);
            int shift = 0;
            if (sign != std::string_view::npos) {
                const auto n = parseDecimal(word.substr(sign + 1));
                if (!n || *n > 96) fail("a transposition is '+N' or '-N' semitones, in '" + std::string(word) + "'");
                shift = word[sign] == '-' ? -*n : *n;
            }
            const auto macro = macros_.find(name);
            if (macro == macros_.end()) fail("'$" + std::string(name) + "' is not defined (define it before use)");
            // Works on a copy, so transposing one use leaves the stored macro as it was defined.
            unit = macro->second.items;
            for (Item& item : unit) {
                // Held items and rows without a note pass unchanged; transposeNote must not be
                // given note 0.
                if (item.kind != Item::Kind::Row || item.cell.note == 0 || shift == 0) continue;
                const auto moved = transposeNote(item.cell.note, shift);
                if (!moved) {
                    fail("transposing '$" + std::string(name) + "' by " + std::to_string(shift) + " takes " +
                         noteName(item.cell.note) + " outside octaves 0 to 7");
                }
                item.cell.note = *moved;
            }
        } else {
            unit.push_back(rowItem(word));
        }
        const int unitRows = int(std::count_if(unit.begin(), unit.end(),
                                               [](const Item& i) { return i.kind == Item::Kind::Row; }));
        // Held items are repeated too: a unit of '@2 C-4 .' taken three times gives 9 items but 6
        // rows, with the instrument set again each time.
        for (int r = 0; r < repeat; ++r) out.insert(out.end(), unit.begin(), unit.end());
        rows += unitRows * repeat;
    }
    return out;
}

}  // namespace

SongSource parseSongSource(std::string_view text) { return Parser().run(text); }

// Walks the rows as the replay would and adds up timer ticks. The order list must not be empty and
// restartPosition must lie inside it; parseSongSource guarantees both.
double loopSeconds(const SongSource& song, int initialSpeed) {
    const int lastPosition = int(song.order.size()) - 1;
    const int played = std::min(song.channels, 9);
    std::set<int> started;
    int position = 0, row = 0, speed = initialSpeed;
    uint64_t ticks = 0;
    while (true) {
        // Positions are entered at row 0, so that is where a repeat is noticed. The set of
        // positions is finite, so the walk ends whatever the jumps do.
        if (row == 0 && !started.insert(position).second) break;
        const size_t pattern = song.order[size_t(position)];
        for (int t = 0; t < played; ++t) {
            const PatternCell& c = song.cell(pattern, row, t);
            if (c.effect == 0xB) speed = c.parameter;
            // Aims one position early at the last row, so the normal step below lands on the
            // target: parameter 5 sets 4, then 4 + 1 = 5. Parameter 0 wraps to 255 and steps to 0.
            if (c.effect == 0xC) position = (c.parameter - 1) & 0xFF, row = 63;
            if (c.effect == 0xF && c.parameter == 0x00) position = (song.restartPosition - 1) & 0xFF, row = 63;
            // Ends the pattern after this row; the step below moves on to the next position.
            if (c.effect == 0xF && c.parameter == 0x01) row = 63;
        }
        // Added after the effects are read, so a speed change counts for its own row. Speed 0
        // counts as one tick; a plain 64-row pattern at speed 7 takes 448.
        ticks += uint64_t(std::max(speed, 1));
        if (++row >= ROWS_PER_PATTERN) {
            row = 0;
            position = (position + 1) & 0xFF;
            // Catches both the normal end of the list and a jump to a position past it.
            if (position > lastPosition) position = song.restartPosition;
        }
    }
    // Each tick lasts timerDivisor periods of the timer's input clock, so ticks times divisor over
    // the clock rate gives seconds.
    return double(ticks) * double(song.timerDivisor) / double(platform::TIMER_INPUT_HZ);
}

}  // namespace qv::songtool
