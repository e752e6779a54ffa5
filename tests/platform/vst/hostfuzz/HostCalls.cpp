/*
 * Turns host calls into one-line texts and back, draws random calls and random state chunks from a
 * seeded Random, and applies chunk mutations. generate rolls one number out of 100 to choose the
 * kind of call, then fills its fields from tables of usual and out-of-range values. A setchunk
 * call may carry a literal state from randomState and one to three Mutations from randomMutation.
 * toText writes a call as a verb with its arguments, quoting any free text with quote, and
 * fromText reads it back through tokenize and unquote, so a generated sequence can be saved and
 * replayed. Every random choice goes through the one Random passed in, so the same seed and the
 * same order of calls give the same calls.
 */
#include "HostCalls.h"
#include "VstInterface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace HostFuzz
{

// Each call advances the state by a fixed step and then scrambles it with shifts and multiplies,
// so the output depends only on the seed and on how many calls came before.
uint64_t Random::next() noexcept
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Positions 1, 2, 4 and 7 are the files writeBanks in HostFuzz.cpp creates under these names in
// the work folder, so the order of this table must not change.
const char* const bankNames[] = {
    "", // the default bank beside the module
    "units.vintrafelsorQMPresetBank", // unit impulses, one preset, 48 kHz
    "rooms.vintrafelsorQMPresetBank", // decaying noise, three presets at three rates
    "missing.vintrafelsorQMPresetBank", // no such file
    "truncated.vintrafelsorQMPresetBank", // a bank cut short in its attachments
    "/dev/null", // a device
    ".", // a folder
    "fifo.vintrafelsorQMPresetBank", // a named pipe nobody writes
};
// Derived from the array, so adding a name also updates the count that randomState and generate
// draw from.
const int numBankNames = (int) (sizeof (bankNames) / sizeof (bankNames[0]));

namespace
{
// Each of these four tables is indexed by the matching enum in HostCalls.h (Junk, Signal, Editor,
// Query), so the words must stay in enum order: toText prints by index and fromText looks the word
// up with indexOf.
const char* const junkNames[] = { "nan", "big", "zero", "small" };
const char* const signalNames[] = { "noise", "silence", "full", "denormal", "impulse" };
const char* const editorNames[] = { "rect", "open-null", "open-bogus", "close", "idle", "keydown" };
const char* const queryNames[] = { "cando", "names", "inpin", "outpin", "arrangement", "precision", "misc", "status" };

template<size_t N>
int indexOf (const char* const (&names)[N], const std::string& word)
{
    // Linear search for an exact match. Example: indexOf (signalNames, "full") is 2, and an
    // unknown word gives -1, which callers treat as an error.
    for (size_t i = 0; i < N; ++i)
        if (word == names[i])
            return (int) i;
    return -1;
}

std::string numberText (double x)
{
    // NaN and the infinities get fixed words that strtod in fromText reads back. Every other value
    // is printed with %.17g, which keeps enough digits for the same double to come back: 44100
    // prints as 44100 and 0.1 as 0.10000000000000001.
    if (std::isnan (x))
        return "nan";
    if (std::isinf (x))
        return x > 0 ? "inf" : "-inf";
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.17g", x);
    return buffer;
}

// Words and quoted texts of one line.
struct Token
{
    // The token's bytes, with escapes already resolved for quoted ones.
    std::string text;
    // fromText demands this where free text is expected, so a bare word cannot stand in for a
    // chunk or a bank name.
    bool quoted;
};

bool tokenize (const std::string& line, std::vector<Token>& tokens, std::string& error)
{
    // Splits at spaces, tabs and carriage returns, stops at a # that begins a token, and decodes
    // each quoted text into one token. Example: setchunk text "a b" # note gives three tokens, the
    // last one quoted and holding a b. On a bad quoted text it returns false, and the tokens read
    // before it stay in the vector.
    size_t pos = 0;

    while (pos < line.size())
    {
        if (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')
        {
            ++pos;
            continue;
        }

        // A # counts only where a token would begin; inside a word or a quoted text it is kept.
        if (line[pos] == '#')
            break;

        if (line[pos] == '"')
        {
            std::string bytes;
            // unquote leaves pos just past the closing quote, so scanning goes on after it.
            if (! unquote (line, pos, bytes))
            {
                error = "unterminated or malformed quoted text";
                return false;
            }
            tokens.push_back ({ bytes, true });
            continue;
        }

        // A bare word runs to the next whitespace; a quote character inside it is kept as an
        // ordinary byte.
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r')
            ++pos;
        tokens.push_back ({ line.substr (start, pos - start), false });
    }

    return true;
}

bool toInt (const std::string& s, int64_t& v)
{
    // Whole-string parse with base 0, so 0x1f reads as 31 and 017 as 15, while trailing characters
    // such as 12a make it fail.
    if (s.empty())
        return false;
    char* end = nullptr;
    v = (int64_t) std::strtoll (s.c_str(), &end, 0);
    return *end == 0;
}

// A layout that the plug-in accepts, or any pair of counts.
void pickCounts (Random& r, int32_t type, int32_t& inCount, int32_t& outCount)
{
    // Indexed by the arrangement type. The range test below keeps the index within 0..28, which
    // matches the 29 entries.
    static const int channelsOfType[] = { 1, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 12 };

    // 80% of draws give a plausible layout. Of those, 80% of known types take the listed count and
    // the rest take 1..8. The output side is 2 in 60% of cases and otherwise equals the input.
    // Example: type 1 with the listed count gives 2 inputs.
    if (r.chance (80))
    {
        inCount = (type >= 0 && type <= 28 && r.chance (80)) ? channelsOfType[type] : r.range (1, 8);
        outCount = r.chance (60) ? 2 : inCount;
    }
    else
    {
        // The other 20% draw each side on its own: half from 0..10 and half from edge values that
        // include zero, a negative count and the largest int.
        static const int odd[] = { 0, -1, 9, 10, 100, std::numeric_limits<int>::max() };
        inCount = r.chance (50) ? r.range (0, 10) : r.pick (odd);
        outCount = r.chance (50) ? r.range (0, 10) : r.pick (odd);
    }
}

// A well-formed state with a random routing, naming one of the banks.
std::string randomState (Random& r)
{
    // Arrangement names range from empty through a trailing space to letters that are not speaker
    // names.
    static const char* const arrangements[] = { "", "L R", "L R C Lfe Ls Rs", "M", "L R Ls Rs Sl Sr ",
                                                "L R C Lfe Ls Rs Lc Rc", "Ls Rs", "x y z" };
    // The bank is any entry of bankNames and the preset is -1..3. Each of the three matrices gets
    // 0..9 rows of 0..9 cells, and each cell is 1 with a 30% chance. Example: a row with three
    // cells may print as 0="0;1;0".
    const int bank = (int) r.below ((uint64_t) numBankNames);

    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data presetBankFile=\"";
    s += bankNames[bank];
    s += "\" currentPresetNumber=\"" + std::to_string (r.range (-1, 3)) + "\" speakerArrangement=\"";
    s += r.pick (arrangements);
    s += "\"><channelConfiguration>";

    for (const char* name : { "hostToPlugin", "pluginToHost", "bypass" })
    {
        const int numRows = r.range (0, 9);
        // sizeIns states the number of rows that follow, so the document is consistent before any
        // mutation is applied.
        s += "<" + std::string (name) + " sizeIns=\"" + std::to_string (numRows) + "\"";
        for (int i = 0; i < numRows; ++i)
        {
            s += " " + std::to_string (i) + "=\"";
            const int numCells = r.range (0, 9);
            for (int j = 0; j < numCells; ++j)
                s += (j > 0 ? ";" : "") + std::string (r.chance (30) ? "1" : "0");
            s += "\"";
        }
        s += "/>";
    }

    return s + "</channelConfiguration></data>\n";
}

Mutation randomMutation (Random& r)
{
    Mutation m;

    // Chosen instead of values with a 50% chance for insert and a 40% chance for value.
    static const std::string invalidUtf8[] = { "\xbb", "\xff", "\xc0\x80", "\xe0\x80", "\xf8\x88\x80\x80\x80",
                                               "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\xe2\x82" };
    // Inserted raw, without XML escaping: character references, out-of-range numbers, separators,
    // whitespace, other bank names and lone quote or ampersand characters.
    static const std::string values[] = { "&#0;", "&#xD800;", "&#1114112;", "&amp;", "&lt;&gt;", "99999999999",
                                          "-5", "nan", "1e400", ";;;", "1;1;1;1;1;1;1;1;1;1", " ", "\t\n",
                                          "units.vintrafelsorQMPresetBank", "missing.vintrafelsorQMPresetBank",
                                          "/dev/null", "", "\"", "&" };

    // Eight equal outcomes. value takes two of them (3 and 4), so it is drawn 25% of the time and
    // each other case 12.5%; pi and doctype split case 6 between them.
    switch (r.below (8))
    {
        case 0:
            m.kind = Mutation::flip;
            // The position may exceed the chunk length, because mutate wraps it with a modulo.
            m.a = (int64_t) r.below (4096);
            m.b = (int64_t) r.below (256);
            break;
        case 1:
            m.kind = Mutation::truncate;
            // A length larger than the chunk leaves the chunk whole.
            m.a = (int64_t) r.below (1200);
            break;
        case 2:
            m.kind = Mutation::insert;
            m.a = (int64_t) r.below (4096);
            m.text = r.chance (50) ? r.pick (invalidUtf8) : r.pick (values);
            break;
        case 3:
        case 4:
            m.kind = Mutation::value;
            // The index of the attribute value to extend; mutate wraps it over the values that are
            // present.
            m.a = (int64_t) r.below (32);
            m.text = r.chance (40) ? r.pick (invalidUtf8) : r.pick (values);
            break;
        case 5:
        {
            // Depths range from shallow to tens of thousands of nested elements.
            static const int depths[] = { 2, 30, 300, 3000, 40000 };
            m.kind = Mutation::nest;
            m.a = r.pick (depths);
            break;
        }
        case 6:
            m.kind = r.chance (50) ? Mutation::pi : Mutation::doctype;
            break;
        default:
        {
            // Cell counts for the first matrix row, from 9 up to a million.
            static const int cells[] = { 9, 65, 70, 1000, 20000, 1000000 };
            m.kind = Mutation::rows;
            m.a = r.pick (cells);
            break;
        }
    }

    return m;
}
}

//==============================================================================
std::string quote (const std::string& bytes)
{
    // Escapes any bytes into one quoted token on a single line. A quote or backslash gets a
    // backslash, a newline becomes \n, printable ASCII stays as it is, and any other byte becomes
    // \x with two hex digits. Example: a tab byte becomes \x09. unquote reverses each of these
    // forms.
    std::string s = "\"";

    // Iterating as unsigned char makes %02x print exactly two digits for bytes above 127.
    for (unsigned char c : bytes)
    {
        if (c == '"' || c == '\\')
        {
            s += '\\';
            s += (char) c;
        }
        else if (c == '\n')
            s += "\\n";
        else if (c >= 32 && c < 127)
            s += (char) c;
        else
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\x%02x", c);
            s += hex;
        }
    }

    return s + "\"";
}

bool unquote (const std::string& text, size_t& pos, std::string& bytes)
{
    // pos must point at the opening quote. On success pos ends just past the closing quote, with
    // the decoded bytes appended. Escaped n, t and r give control bytes, x takes two hex digits,
    // and any other escaped character stands for itself, which covers an escaped quote or
    // backslash. The result is false when the text ends before the closing quote or when a \x is
    // short or not hex.
    if (pos >= text.size() || text[pos] != '"')
        return false;

    for (++pos; pos < text.size(); ++pos)
    {
        const char c = text[pos];

        if (c == '"')
        {
            ++pos;
            return true;
        }

        if (c != '\\')
        {
            bytes += c;
            continue;
        }

        // A backslash as the last character cannot be completed.
        if (++pos >= text.size())
            return false;

        switch (text[pos])
        {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'r': bytes += '\r'; break;
            case 'x':
            {
                // Both hex digits must lie inside the text.
                if (pos + 2 >= text.size())
                    return false;
                const std::string hex = text.substr (pos + 1, 2);
                char* end = nullptr;
                const long v = std::strtol (hex.c_str(), &end, 16);
                // strtol stops early at anything that is not hex, which leaves end short of the
                // terminator. Example: \x4g fails, while \x41 gives the byte A.
                if (*end != 0)
                    return false;
                bytes += (char) v;
                // Skips the two digits; the loop's ++pos then moves past the second one.
                pos += 2;
                break;
            }
            default: bytes += text[pos]; break;
        }
    }

    return false;
}

//==============================================================================
std::string toText (const Call& c)
{
    // Instance 0 gets no prefix, so lists with only the main instance carry no @ at all.
    std::string s = c.instance != 0 ? "@" + std::to_string (c.instance) + " " : std::string();

    switch (c.kind)
    {
        // Uses numberText, so nan and inf survive the round trip.
        case Call::rate: return s + "rate " + numberText (c.number);
        case Call::block: return s + "block " + std::to_string (c.value);
        case Call::arrange: return s + "arrange " + std::to_string (c.inType) + " " + std::to_string (c.inCount) + " "
            + std::to_string (c.outType) + " " + std::to_string (c.outCount);
        case Call::mains: return s + "mains " + std::to_string (c.value);
        case Call::startProcess: return s + "startprocess";
        case Call::stopProcess: return s + "stopprocess";
        case Call::process:
            // Both modes are written out in full, so a line always states how the block is
            // processed.
            s += "process " + std::to_string (c.value) + (c.accumulate ? " accumulating" : " replacing");
            if (c.inPlace)
                s += " inplace";
            // junk and signal are printed by name, so they must be valid indices into junkNames
            // and signalNames.
            return s + " junk=" + junkNames[c.junk] + " extra=" + std::to_string (c.extraChannels)
                + " signal=" + signalNames[c.signal];
        case Call::getChunk: return s + "getchunk" + (c.programChunk ? " program" : "");
        case Call::setChunk:
        {
            s += "setchunk";
            if (c.programChunk)
                s += " program";
            switch (c.source)
            {
                case Call::saved: s += " saved"; break;
                case Call::own: s += " own"; break;
                // Literal chunks and bank names go through quote, which keeps any bytes, including
                // invalid UTF-8, on one line.
                case Call::literal: s += " text " + quote (c.literalText); break;
                case Call::bank: s += " bank " + quote (c.literalText) + " " + std::to_string (c.preset); break;
            }
            // Mutations follow as | kind arguments, in the order mutate applies them.
            for (auto& m : c.mutations)
            {
                switch (m.kind)
                {
                    case Mutation::flip: s += " | flip " + std::to_string (m.a) + " " + std::to_string (m.b); break;
                    case Mutation::truncate: s += " | truncate " + std::to_string (m.a); break;
                    case Mutation::insert: s += " | insert " + std::to_string (m.a) + " " + quote (m.text); break;
                    case Mutation::value: s += " | value " + std::to_string (m.a) + " " + quote (m.text); break;
                    case Mutation::nest: s += " | nest " + std::to_string (m.a); break;
                    case Mutation::pi: s += " | pi"; break;
                    case Mutation::doctype: s += " | doctype"; break;
                    case Mutation::rows: s += " | rows " + std::to_string (m.a); break;
                }
            }
            return s;
        }
        case Call::roundTrip: return s + "roundtrip";
        case Call::editor: return s + "editor " + editorNames[c.value];
        // canDo carries a quoted text, names and arrangement carry nothing, and every other query
        // carries an index; fromText expects exactly this.
        case Call::query:
            s += "query " + std::string (queryNames[c.value]);
            if (c.value == Query::canDo)
                return s + " " + quote (c.queryText);
            if (c.value == Query::names || c.value == Query::getArrangement)
                return s;
            return s + " " + std::to_string (c.index);
        case Call::open: return s + "open";
        case Call::close: return s + "close";
    }

    // Reached only for a kind value outside the enum.
    return s + "?";
}

bool fromText (const std::string& line, Call& c, std::string& error)
{
    // Parses one line into c, which is reset first so that fields the line does not name keep
    // their defaults. An optional @N picks the instance, then come the verb and its arguments. On
    // an error it sets a message and returns false; most messages quote the whole line.
    std::vector<Token> t;
    if (! tokenize (line, t, error))
        return false;

    c = Call();
    size_t i = 0;

    // A lone @ is a single character, so it is taken as the verb and fails as an unknown call.
    if (! t.empty() && ! t[0].quoted && t[0].text.size() > 1 && t[0].text[0] == '@')
    {
        int64_t v = 0;
        // Rejects a negative instance; something like @1x fails in toInt.
        if (! toInt (t[0].text.substr (1), v) || v < 0)
        {
            error = "bad instance " + t[0].text;
            return false;
        }
        c.instance = (int) v;
        ++i;
    }

    if (i >= t.size())
    {
        error = "no call";
        return false;
    }

    const std::string verb = t[i++].text;
    // word hands out the next token's text whether or not it was quoted; integer also requires the
    // whole token to parse. Both advance i only when a token is there.
    auto word = [&] (std::string& w) { if (i >= t.size()) return false; w = t[i++].text; return true; };
    auto integer = [&] (int64_t& v) { std::string w; return word (w) && toInt (w, v); };
    auto fail = [&] (const std::string& what) { error = what + " in: " + line; return false; };

    if (verb == "rate")
    {
        std::string w;
        if (! word (w))
            return fail ("rate needs a number");
        c.kind = Call::rate;
        // strtod reads the leading number, which includes the nan, inf and -inf that numberText
        // writes.
        c.number = std::strtod (w.c_str(), nullptr);
    }
    else if (verb == "block" || verb == "mains")
    {
        c.kind = verb == "block" ? Call::block : Call::mains;
        if (! integer (c.value))
            return fail (verb + " needs a number");
    }
    else if (verb == "arrange")
    {
        int64_t v[4];
        for (auto& x : v)
            if (! integer (x))
                return fail ("arrange needs four numbers");
        c.kind = Call::arrange;
        c.inType = (int32_t) v[0];
        c.inCount = (int32_t) v[1];
        c.outType = (int32_t) v[2];
        c.outCount = (int32_t) v[3];
    }
    else if (verb == "startprocess")
        c.kind = Call::startProcess;
    else if (verb == "stopprocess")
        c.kind = Call::stopProcess;
    else if (verb == "roundtrip")
        c.kind = Call::roundTrip;
    else if (verb == "open")
        c.kind = Call::open;
    else if (verb == "close")
        c.kind = Call::close;
    else if (verb == "process")
    {
        c.kind = Call::process;
        if (! integer (c.value))
            return fail ("process needs a sample count");
        // Options may come in any order and may repeat, with the later one winning. Missing
        // options keep Call's defaults: replacing, not in place, junk and signal 0, no extra
        // channels.
        for (; i < t.size(); ++i)
        {
            const auto& w = t[i].text;
            if (w == "accumulating")
                c.accumulate = true;
            else if (w == "replacing")
                c.accumulate = false;
            else if (w == "inplace")
                c.inPlace = true;
            else if (w.rfind ("junk=", 0) == 0)
                c.junk = indexOf (junkNames, w.substr (5));
            else if (w.rfind ("signal=", 0) == 0)
                c.signal = indexOf (signalNames, w.substr (7));
            else if (w.rfind ("extra=", 0) == 0)
                c.extraChannels = std::atoi (w.c_str() + 6);
            else
                return fail ("unknown process option " + w);
        }
        // indexOf gives -1 for an unknown junk or signal name, and that is caught here.
        if (c.junk < 0 || c.signal < 0 || c.extraChannels < 0 || c.extraChannels > 8)
            return fail ("bad process option");
    }
    else if (verb == "getchunk")
    {
        c.kind = Call::getChunk;
        // getchunk is exempt from the extra-words check, so a token after it other than program is
        // ignored.
        c.programChunk = i < t.size() && t[i].text == "program";
    }
    else if (verb == "editor" || verb == "query")
    {
        std::string w;
        if (! word (w))
            return fail (verb + " needs an operation");
        if (verb == "editor")
        {
            c.kind = Call::editor;
            c.value = indexOf (editorNames, w);
            if (c.value < 0)
                return fail ("unknown editor operation");
        }
        else
        {
            c.kind = Call::query;
            c.value = indexOf (queryNames, w);
            if (c.value < 0)
                return fail ("unknown query");
            // The canDo text may be quoted or bare; toText always quotes it.
            if (c.value == Query::canDo)
            {
                if (i >= t.size())
                    return fail ("cando needs a text");
                c.queryText = t[i++].text;
            }
            else if (c.value != Query::names && c.value != Query::getArrangement && ! integer (c.index))
                return fail ("query needs an index");
        }
    }
    else if (verb == "setchunk")
    {
        c.kind = Call::setChunk;
        // A quoted "program" would be data rather than the flag, so only a bare word sets it.
        if (i < t.size() && t[i].text == "program" && ! t[i].quoted)
        {
            c.programChunk = true;
            ++i;
        }
        std::string source;
        if (! word (source))
            return fail ("setchunk needs a source");
        if (source == "saved")
            c.source = Call::saved;
        else if (source == "own")
            c.source = Call::own;
        else if (source == "text")
        {
            c.source = Call::literal;
            // text and bank require a quoted token, so any bytes, spaces included, survive the
            // trip.
            if (i >= t.size() || ! t[i].quoted)
                return fail ("text needs a quoted chunk");
            c.literalText = t[i++].text;
        }
        else if (source == "bank")
        {
            c.source = Call::bank;
            int64_t p = 0;
            if (i >= t.size() || ! t[i].quoted)
                return fail ("bank needs a quoted name");
            c.literalText = t[i++].text;
            if (! integer (p))
                return fail ("bank needs a preset");
            c.preset = (int) p;
        }
        else
            return fail ("unknown chunk source " + source);

        // After the source, every remaining token must belong to a | mutation, so a setchunk line
        // cannot end with stray words.
        while (i < t.size())
        {
            if (t[i++].text != "|" || i >= t.size())
                return fail ("mutations are separated by |");
            Mutation m;
            const std::string kind = t[i++].text;
            if (kind == "flip")
            {
                m.kind = Mutation::flip;
                if (! integer (m.a) || ! integer (m.b))
                    return fail ("flip needs a position and a byte");
            }
            else if (kind == "truncate" || kind == "nest" || kind == "rows")
            {
                m.kind = kind == "truncate" ? Mutation::truncate : kind == "nest" ? Mutation::nest
                                                                                  : Mutation::rows;
                if (! integer (m.a))
                    return fail (kind + " needs a number");
            }
            else if (kind == "insert" || kind == "value")
            {
                m.kind = kind == "insert" ? Mutation::insert : Mutation::value;
                // The number is read before the quoted text, matching insert N "..." and value N
                // "...".
                if (! integer (m.a) || i >= t.size() || ! t[i].quoted)
                    return fail (kind + " needs a number and a quoted text");
                m.text = t[i++].text;
            }
            else if (kind == "pi")
                m.kind = Mutation::pi;
            else if (kind == "doctype")
                m.kind = Mutation::doctype;
            else
                return fail ("unknown mutation " + kind);
            c.mutations.push_back (m);
        }
    }
    else
        return fail ("unknown call " + verb);

    // process and setchunk use up their tokens in their own loops and getchunk may leave some;
    // every other verb must end after its arguments.
    if (c.kind != Call::setChunk && c.kind != Call::process && c.kind != Call::getChunk && i < t.size())
        return fail ("extra words");

    return true;
}

//==============================================================================
std::string mutate (std::string s, const std::vector<Mutation>& mutations)
{
    // Inside the root element: just after the first start tag that is not the declaration.
    auto insideRoot = [] (const std::string& text) {
        // Example: for <?xml ...?> followed by <data a="1"><x/>, the scan skips the declaration
        // because of its ?, finds <data and returns the index just past its >. Insertions
        // therefore land as the root's first content. Without such a tag, or when it has no
        // closing >, the end of the text is returned.
        size_t p = 0;
        while ((p = text.find ('<', p)) != std::string::npos)
        {
            if (p + 1 < text.size() && text[p + 1] != '?' && text[p + 1] != '!')
            {
                const size_t end = text.find ('>', p);
                return end == std::string::npos ? text.size() : end + 1;
            }
            ++p;
        }
        return text.size();
    };

    // Mutations act in list order on the result of the earlier ones, so the positions in a later
    // mutation refer to the text as already changed.
    for (auto& m : mutations)
    {
        switch (m.kind)
        {
            case Mutation::flip:
                // Sets the byte at position a modulo the length to b: with 1200 bytes, a = 4000
                // changes byte 400. An empty chunk is left alone.
                if (! s.empty())
                    s[(size_t) m.a % s.size()] = (char) m.b;
                break;
            case Mutation::truncate:
                // a = 0 empties the chunk; any a at or above the size keeps it whole.
                s.resize (std::min (s.size(), (size_t) m.a));
                break;
            case Mutation::insert:
                // Wrapping modulo size + 1 makes the end of the text reachable: with 10 bytes, a =
                // 21 inserts at 10.
                s.insert (s.empty() ? 0 : (size_t) m.a % (s.size() + 1), m.text);
                break;
            case Mutation::value:
            {
                // The start of the k-th attribute value (counting round when there are fewer).
                std::vector<size_t> starts;
                // Collects the start of every =" value, and searching resumes after each match.
                // Example: with three values and a = 7 the text goes in front of the second value,
                // since 7 % 3 is 1.
                for (size_t p = s.find ("=\""); p != std::string::npos; p = s.find ("=\"", p + 2))
                    starts.push_back (p + 2);
                if (! starts.empty())
                    s.insert (starts[(size_t) m.a % starts.size()], m.text);
                break;
            }
            case Mutation::nest:
            {
                std::string open, close;
                // Reserves 3 and 4 bytes per level for <a> and </a>. Example: depth 2 inserts
                // <a><a></a></a> just inside the root.
                open.reserve ((size_t) m.a * 3);
                close.reserve ((size_t) m.a * 4);
                for (int64_t k = 0; k < m.a; ++k)
                {
                    open += "<a>";
                    close += "</a>";
                }
                s.insert (insideRoot (s), open + close);
                break;
            }
            case Mutation::pi:
                // A processing instruction followed by a character of text, placed as the root's
                // first content.
                s.insert (insideRoot (s), "<?x?>y");
                break;
            case Mutation::doctype:
            {
                // Looks for the end of the XML declaration before <data, or anywhere in the text
                // when <data is absent. The DOCTYPE with its nested entities goes right after that
                // declaration, or at the very front when there is none.
                const size_t decl = s.rfind ("?>", s.find ("<data") == std::string::npos ? std::string::npos : s.find ("<data"));
                s.insert (decl == std::string::npos ? 0 : decl + 2,
                          "<!DOCTYPE data [<!ENTITY e \"eeeeeeeeee\"><!ENTITY f \"&e;&e;&e;&e;\">]>");
                break;
            }
            case Mutation::rows:
            {
                // The first row of any matrix becomes a row of that many cells.
                const size_t p = s.find (" 0=\"");
                // Without a row attribute 0=" this mutation changes nothing.
                if (p == std::string::npos)
                    break;
                const size_t start = p + 4, end = s.find ('"', start);
                std::string row;
                row.reserve ((size_t) m.a * 2);
                // The first cell is 1, every third index after it is 1, and the rest are 0.
                // Example: a = 5 gives 1;0;0;1;0.
                for (int64_t k = 0; k < m.a; ++k)
                    row += k == 0 ? "1" : (k % 3 == 0 ? ";1" : ";0");
                // Replaces the old cells up to the closing quote; with no closing quote, the new
                // row is inserted and nothing is removed.
                s.replace (start, end == std::string::npos ? 0 : end - start, row);
                break;
            }
        }
    }

    return s;
}

//==============================================================================
Call generate (Random& r, const Options& o, int numOpenExtras, const std::vector<int>& extras)
{
    // The instance is picked first, then one roll of 0..99 chooses the kind: 0-2 open or close,
    // 3-8 rate, 9-14 block, 15-24 arrange, 25-34 mains, 35-36 start or stop, 37-61 process, 62-69
    // getchunk, 70-85 setchunk, 86-90 roundtrip, 91-93 editor and 94-99 query. Extra instances are
    // drawn from extras, so it must not be empty while numOpenExtras is positive.
    Call c;

    // Most calls go to the main instance; a few to an extra one while any is open.
    if (numOpenExtras > 0 && r.chance (15))
        c.instance = extras[r.below (extras.size())];

    const int roll = (int) r.below (100);

    if (roll < 3)
    {
        // Close is chosen half the time while extras exist. A close aimed at instance 0 is moved
        // to an extra, and open is always aimed at 0 because the runner assigns the real id.
        c.kind = (numOpenExtras > 0 && r.chance (50)) ? Call::close : Call::open;
        if (c.kind == Call::close && c.instance == 0)
            c.instance = extras[r.below (extras.size())];
        if (c.kind == Call::open)
            c.instance = 0;
        // With three extras open, an open becomes a names query, so generated sequences never have
        // more than three extras at once.
        if (c.kind == Call::open && numOpenExtras >= 3)
        {
            c.kind = Call::query;
            c.value = Query::names;
        }
        return c;
    }

    // In concurrent mode the audio thread processes instance 0, so no process call is made for it;
    // rolls 37-61 then fall through to getchunk.
    const bool mainProcessedElsewhere = o.concurrent && c.instance == 0;

    if (roll < 9)
    {
        // Usual rates mixed with zero, negative, tiny, huge and non-finite ones.
        static const double rates[] = { 44100, 48000, 96000, 22050, 8000, 192000, 11025, 384000, 1e6,
                                        0, -1, -44100, 1e-30,
                                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN() };
        c.kind = Call::rate;
        c.number = r.pick (rates);
    }
    else if (roll < 15)
    {
        // Sizes reach 1 << 30 and the largest int32, which are the allocation cases that the
        // sanitizer options in HostFuzz.cpp are set for.
        static const int64_t blocks[] = { 1, 16, 32, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, 4096, 8192,
                                          0, -1, 65536, 1 << 20, 1 << 30, std::numeric_limits<int32_t>::max() };
        c.kind = Call::block;
        c.value = r.pick (blocks);
    }
    else if (roll < 25)
    {
        c.kind = Call::arrange;
        static const int32_t oddTypes[] = { -100, 29, 1000, Vst2::Arrangement::userDefined, Vst2::Arrangement::empty };
        // 85% of draws take a type in -2..28 and the rest one of the odd types. outType is stereo
        // whenever outCount is 2, which keeps that common pair consistent.
        c.inType = r.chance (85) ? r.range (-2, 28) : r.pick (oddTypes);
        pickCounts (r, c.inType, c.inCount, c.outCount);
        c.outType = c.outCount == 2 ? Vst2::Arrangement::stereo : (int32_t) r.range (-2, 28);
    }
    else if (roll < 35)
    {
        c.kind = Call::mains;
        c.value = r.chance (65) ? 1 : 0;
    }
    else if (roll < 37)
    {
        c.kind = r.chance (50) ? Call::startProcess : Call::stopProcess;
    }
    else if (roll < 62 && ! mainProcessedElsewhere)
    {
        static const int64_t sizes[] = { 0, 1, 2, 17, 64, 100, 256, 512, 1000, 1024, 2048, 4095, 4096, 8192 };
        c.kind = Call::process;
        // 70% of sizes come from the table; the rest are any value in 0..8192.
        c.value = r.chance (70) ? r.pick (sizes) : (int64_t) r.below (8193);
        c.accumulate = r.chance (25);
        c.inPlace = r.chance (25);
        // Drawn below each enum's count, so toText's name lookups stay in range.
        c.junk = (int) r.below (Junk::count);
        c.extraChannels = r.chance (70) ? 0 : r.range (1, 2);
        c.signal = (int) r.below (Signal::count);
    }
    else if (roll < 70)
    {
        c.kind = Call::getChunk;
        c.programChunk = r.chance (10);
    }
    else if (roll < 86)
    {
        c.kind = Call::setChunk;
        c.programChunk = r.chance (10);
        // The source split is 35% saved, 20% own, 30% bank and 15% literal.
        const int source = (int) r.below (100);
        if (source < 35)
            c.source = Call::saved;
        else if (source < 55)
            c.source = Call::own;
        else if (source < 85)
        {
            c.source = Call::bank;
            c.literalText = bankNames[r.below ((uint64_t) numBankNames)];
            c.preset = r.range (-1, 3);
        }
        else
        {
            c.source = Call::literal;
            c.literalText = randomState (r);
        }

        // Half of setchunk calls get mutations. The loop runs as many times as the drawn 1..3,
        // counting down.
        if (r.chance (50))
            for (int k = r.range (1, 3); --k >= 0;)
                c.mutations.push_back (randomMutation (r));
    }
    else if (roll < 91)
    {
        c.kind = Call::roundTrip;
    }
    else if (roll < 94)
    {
        c.kind = Call::editor;
        c.value = (int64_t) r.below (Editor::count);
    }
    else
    {
        static const char* const texts[] = { "receiveVstTimeInfo", "receiveVstMidiEvent", "bypass", "", "openCloseAnyThread",
                                             "conformsToWindowRules", "offline", "\xff\xfe" };
        c.kind = Call::query;
        // Kind, text and index are all drawn, but toText prints only the ones the kind uses; the
        // others return to their defaults on replay.
        c.value = (int64_t) r.below (Query::count);
        c.queryText = r.pick (texts);
        c.index = r.range (-2, 10);
    }

    return c;
}

} // namespace HostFuzz
