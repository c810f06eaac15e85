/*
 * Turns a command line into one or more rendered WAV files, and turns what goes wrong on the way
 * into an exit status. Arguments are first collected as raw text, then checked for conflicting
 * options and parsed into engine settings, a patch, parameter overrides and a timeline. One
 * rendering path writes a single file, and the export of all presets calls it once per preset.
 * Errors are thrown from wherever they are found and caught at the public entry point, which
 * prints them. The note and file name helpers at the end are public too, and serve both the
 * parsing and the naming of exported files.
 */
#include "tools/render/Cli.hpp"

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/Params.hpp"
#include "presets/FactoryBank.hpp"
#include "presets/SafeFile.hpp"
#include "presets/UserPresetFile.hpp"
#include "tools/render/MidiFile.hpp"
#include "tools/render/Progress.hpp"
#include "tools/render/Render.hpp"
#include "tools/render/WavFile.hpp"

namespace z808render {

namespace {

constexpr const char* kProgram = "zundra808-render";

// The limits and defaults in this text are typed by hand. The same numbers stand in run(), in
// Options and in the parsers, so a change to one needs a change to the other. The @SYMBOLS@ line
// is a placeholder that helpText() replaces.
constexpr const char* kHelp = R"(Usage: zundra808-render [OPTIONS] --out FILE.wav
       zundra808-render [OPTIONS] --midi FILE.mid --out FILE.wav
       zundra808-render [OPTIONS] --all-presets DIR [--user]

Renders ZUNDRA 808 to a stereo WAV file with the same engine as the standalone.
A render is at most one hour long (the note and its tail, or the MIDI file and
its tail).

Sound:
  --preset NUMBER|NAME  factory preset by number 1..63 or by name; a name no
                        factory preset has picks the user preset of that name
                        (default: 1, MIDNIGHT TRAP, as the standalone starts)
  --user NAME           a user preset by name: the one of exactly that name, else
                        the one that matches regardless of case
  --param SYMBOL=VALUE  set one parameter (0..1) after the preset; repeatable.
@SYMBOLS@
One-shot (the default):
  --note NOTE           note name, C4 being MIDI 60 (so C2 is 36, C-1 is 0), or a
                        MIDI number 0..127 (default C2)
  --velocity V          1..127 (default 100)
  --length SECONDS      how long the note is held (default 1)
  --tail SECONDS        what is rendered after the release, or after the end of a
                        MIDI file (default 1)
MIDI file:
  --midi FILE.mid       render a Standard MIDI File, type 0 or 1, following its
                        tempo map; notes and pitch bend play as from a MIDI port, and
                        a program change on channel 1 loads that factory program
                        (0 = preset 1) before the block that carries it. The pump
                        and the LFO follow the file's beats and bars (its tempo and
                        time signatures) as they follow a host's
  --free-clock          with --midi, the pump and the LFO run on Pump Rate instead
Output:
  --out FILE.wav        the file to write; it appears only once it is complete, and
                        a file already there keeps its permissions; a link is
                        written through to its file, a FIFO or a device such as
                        /dev/null is written to as it is, and the MIDI file being
                        rendered is never written over
  --format F            pcm16, pcm24 or float (default float, 32-bit)
  --rate HZ             sample rate, 8000..384000 (default 48000)
  --block N             frames per engine block, 1..8192 (default 256)
  --low-end classic|full
                        the low cut below the drive: classic near 76 Hz (default),
                        or full, which keeps the sub
  --quality standard|high
                        standard (default), or high: the drive stages band-limited
                        and faster, without folded-back tones, at several times the cost
  --key-track           every note at its concert pitch (C2 = 65.41 Hz) whatever
                        the preset's Tune, so --note C2 sounds C2; --all-presets
                        then names the note in each file (05-hard-trap-c2.wav)
  --all-presets DIR     one one-shot per factory preset into DIR, named like
                        05-hard-trap.wav; DIR and every missing folder above it
                        are created
  --user                with --all-presets, the user presets too (user-01-NAME.wav)
  --list                print the factory and user presets and exit
  -h, --help            print this help and exit

Before the first note the parameters settle and the engine is reset, so a render
starts like an engine that has been sitting on the preset. A file whose samples
pass 4 GiB is written as RF64. On a terminal, a render that takes longer than 2 s
shows its progress and the time left on standard error.

Examples:
  zundra808-render --preset "HARD TRAP" --note C2 --out hard-trap-c2.wav
  zundra808-render --user "MY BASS" --note F1 --out my-bass.wav
  zundra808-render --preset 25 --note 41 --length 0.5 --tail 1.5 --format pcm24 --out kick.wav
  zundra808-render --preset "SUB ZERO" --param drive=0.6 --param width=0 --out sub.wav
  zundra808-render --midi bassline.mid --preset "UK DRILL" --rate 44100 --out bassline.wav
  zundra808-render --all-presets samples/ --note A1 --length 0.8 --user

Exit status: 0 done, 1 a file could not be read, parsed or written, 2 a wrong
command line (unknown option, preset or symbol, or a value out of range).
)";

// The help text with the parameter symbols filled in from the parameter table.
std::string helpText()
{
    // Symbols are wrapped as whole words. The first line holds 24 spaces and "Symbols:", 32
    // characters, so 52 remain up to column 84, counting the space before each symbol.
    constexpr size_t kIndent = 24, kWidth = 84;
    std::string symbols, line(kIndent, ' ');
    line += "Symbols:";
    for (const z808::ParamInfo& p : z808::kParams) {
        if (line.size() + 1 + std::strlen(p.symbol) > kWidth) {
            symbols += line + "\n";
            line.assign(kIndent, ' ');
            line += p.symbol;
        } else {
            line += " ";
            line += p.symbol;
        }
    }
    // The last line goes in without a newline, because the one after the placeholder in the help
    // text ends it.
    symbols += line;
    std::string help = kHelp;
    // The 9 is the length of "@SYMBOLS@". The placeholder has to stay in kHelp, as find() would
    // otherwise return npos and replace() would throw.
    help.replace(help.find("@SYMBOLS@"), 9, symbols);
    return help;
}

// Ends the program with a one-line message and a status.
struct Failure {
    // Becomes the exit status of the program: 2 from usage(), 1 from fileError().
    int status;
    std::string message;
};

// Being noreturn, this can stand as the last statement of functions that return a value, such as
// findPreset() and parseFormat(), and code after a failed check can rely on the check having
// passed.
[[noreturn]] void usage(const std::string& message)
{
    throw Failure{2, message};
}

[[noreturn]] void fileError(const std::string& message)
{
    throw Failure{1, message};
}

std::string quoted(std::string_view s)
{
    return "\"" + std::string(s) + "\"";
}

// A whole string as a finite number, or nothing.
std::optional<double> parseNumber(const std::string& text)
{
    // strtod skips leading white space by itself, so " 5" has to be refused here for the whole
    // string to count.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Three cases are refused: text left over ("1.5x" stops at the x), a number out of range
    // ("1e999"), and the words "inf" and "nan", which strtod accepts.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Goes through parseNumber(), so any spelling of a whole number will do: "48e3" gives 48000 and
// "256.0" gives 256, while "256.5" is refused. The range is checked before the cast, so the cast
// to long cannot overflow.
long parseWhole(const std::string& option, const std::string& text, long lo, long hi)
{
    const std::optional<double> v = parseNumber(text);
    if (!v || *v != std::floor(*v) || *v < lo || *v > hi)
        usage(option + ": " + quoted(text) + " is not a whole number from " + std::to_string(lo) +
              " to " + std::to_string(hi));
    return static_cast<long>(*v);
}

// Bounds one duration by itself. Two that pass can still add up to more than the limit, which is
// why run() checks the sum again.
double parseSeconds(const std::string& option, const std::string& text)
{
    const std::optional<double> v = parseNumber(text);
    if (!v || *v < 0.0 || *v > kMaxRenderSeconds)
        usage(option + ": " + quoted(text) + " is not a number of seconds from 0 to " +
              std::to_string(static_cast<int>(kMaxRenderSeconds)));
    return *v;
}

// Values stay as text until the whole command line has been read. An empty optional means the
// option was not given, which run() needs in order to refuse combinations such as --midi with
// --note; the plain strings carry their defaults, as no such check asks about them.
struct Options {
    std::optional<std::string> preset, userName;
    std::vector<std::string> params;
    std::optional<std::string> note, velocity, length;
    std::string tail = "1";
    std::optional<std::string> midi, out, allPresets;
    std::string format = "float";
    std::string rate = "48000", block = "256";
    std::string lowEnd = "classic";
    std::string quality = "standard";
    bool user = false, list = false, help = false, freeClock = false, keyTrack = false;
};

// Sorts the words into Options without judging their values. An option given twice keeps its last
// value, except --param, which collects them all. Help and list are just noted here, so a wrong
// option elsewhere on the line still fails.
Options parseArguments(int argc, const char* const* argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // The split is at the first '=', so "--param=drive=0.6" becomes the option "--param"
            // with the value "drive=0.6".
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Called by switches, so that "--list=x" is an error and the "x" is not silently dropped.
        const auto flag = [&]() {
            if (inlineValue)
                usage(arg + " takes no value");
        };
        // Takes the text after '=' if there is any, otherwise the next word, and moves the loop's
        // own index past it so that word is not read as an option. The next word is taken even
        // when it starts with '-': "--tail -1" reaches parseSeconds(), which refuses it.
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            flag();
            o.help = true;
        } else if (arg == "--list") {
            flag();
            o.list = true;
        } else if (arg == "--user") {
            // A name when one follows; bare, it is --all-presets' switch.
            if (inlineValue || (i + 1 < argc && argv[i + 1][0] != '-'))
                o.userName = value();
            else
                o.user = true;
        } else if (arg == "--free-clock") {
            flag();
            o.freeClock = true;
        } else if (arg == "--key-track") {
            flag();
            o.keyTrack = true;
        } else if (arg == "--preset") {
            o.preset = value();
        } else if (arg == "--param") {
            o.params.push_back(value());
        } else if (arg == "--note") {
            o.note = value();
        } else if (arg == "--velocity") {
            o.velocity = value();
        } else if (arg == "--length") {
            o.length = value();
        } else if (arg == "--tail") {
            o.tail = value();
        } else if (arg == "--midi") {
            o.midi = value();
        } else if (arg == "--out") {
            o.out = value();
        } else if (arg == "--format") {
            o.format = value();
        } else if (arg == "--rate") {
            o.rate = value();
        } else if (arg == "--block") {
            o.block = value();
        } else if (arg == "--low-end") {
            o.lowEnd = value();
        } else if (arg == "--quality") {
            o.quality = value();
        } else if (arg == "--all-presets") {
            o.allPresets = value();
        } else if (!arg.empty() && arg[0] == '-') {
            usage("unknown option " + quoted(arg) + " (see --help)");
        } else {
            usage("unexpected argument " + quoted(arg) + " (see --help)");
        }
    }
    return o;
}

// Reads the user preset file anew on each call. An unreadable file gives a warning and not an
// error, so factory presets can still be listed and rendered.
std::vector<z808::PresetEntry> userPresets()
{
    std::vector<z808::PresetEntry> list;
    if (z808::readUserPresets(list) == z808::PresetFileState::Unreadable)
        std::fprintf(stderr, "%s: warning: %s cannot be read; its user presets are left out\n", kProgram,
                     z808::presetFilePath().c_str());
    return list;
}

// A file the render reads, which it must never write over.
struct InputFile {
    // Completes the sentence "FILE is ..." in the message of refuseInputAsOutput().
    std::string role;
    dev_t device;
    ino_t inode;
};

// stat() follows links, so what is recorded is the file itself and not the link. A path that
// cannot be examined is left out, as when there is no user preset file.
void addInput(std::vector<InputFile>& inputs, const std::string& path, const char* role)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        inputs.push_back({role, st.st_dev, st.st_ino});
}

// Names are no guide (links, "./", other spellings): the same device and inode are.
void refuseInputAsOutput(const std::vector<InputFile>& inputs, const std::string& out)
{
    struct stat st;
    // An output that does not exist yet cannot be one of the inputs. Other reasons for stat() to
    // fail are left for the opening of the file to report.
    if (::stat(out.c_str(), &st) != 0)
        return;
    for (const InputFile& in : inputs)
        if (in.device == st.st_dev && in.inode == st.st_ino)
            usage(out + " is " + in.role + "; choose another file to write");
}

// Copies just the name and the values; the genre of the entry has no part in a render.
Patch userPatch(const z808::PresetEntry& e)
{
    Patch p;
    p.name = e.name;
    p.values = e.values;
    return p;
}

// The user preset of exactly that name, else the one whose name matches regardless of
// case; several of the same name are an error that names them.
Patch findUserPreset(const std::string& text)
{
    const std::vector<z808::PresetEntry> list = userPresets();
    std::vector<size_t> found;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == text)
            found.push_back(i);
    // The second pass runs only when the first found nothing, so an exact name wins over its
    // variants. With "Bass" and "BASS" stored, "Bass" picks the first, while "bass" matches both
    // and is refused.
    if (found.empty())
        for (size_t i = 0; i < list.size(); ++i)
            if (z808::upperCaseText(list[i].name) == z808::upperCaseText(text))
                found.push_back(i);
    if (found.empty())
        usage("--user: no user preset is called " + quoted(text) + " (--list shows them)");
    // Also reached when two presets share exactly the same name. The position in the list is
    // printed with each, since the names alone could not tell them apart.
    if (found.size() > 1) {
        std::string choices;
        for (size_t i : found)
            choices += (choices.empty() ? "" : ", ") + quoted(list[i].name) + " (user preset " +
                       std::to_string(i + 1) + ")";
        usage("--user: " + quoted(text) + " could be any of " + choices + "; give them different names");
    }
    return userPatch(list[found.front()]);
}

// Factory presets by number, or by name; then the user presets by name.
Patch findPreset(const std::string& text)
{
    // Text made of digits alone is taken as a number and never as a name, so a user preset called
    // "808" is reached through --user.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        // More than three digits become 0, which the range check below refuses, so strtol never
        // sees a number too long for it. Leading zeros are fine: "007" is preset 7.
        const long n = text.size() > 3 ? 0 : std::strtol(text.c_str(), nullptr, 10);
        if (n < 1 || n > z808::kFactoryPresetCount) {
            std::string hint;
            for (const z808::PresetEntry& e : userPresets())
                if (e.name == text)
                    hint = " (a user preset has that name: --user " + text + ")";
            usage("--preset: number " + text + " is outside 1.." + std::to_string(z808::kFactoryPresetCount) + hint);
        }
        // Numbers on the command line start at 1, the table at 0.
        return factoryPatch(static_cast<int>(n - 1));
    }
    // The normalised name is compared with both lists. Factory presets come first, so a user
    // preset of the same name is hidden here and needs --user.
    const std::string name = z808::normalisePresetName(text);
    for (int i = 0; i < z808::kFactoryPresetCount; ++i)
        if (name == z808::kFactoryPresets[i].name)
            return factoryPatch(i);
    for (const z808::PresetEntry& e : userPresets())
        if (e.name == name)
            return userPatch(e);
    usage("unknown preset " + quoted(text) + " (--list shows them)");
}

// Splits at the first '='. "drive=0.6" gives the index of drive and 0.6; "=0.6" has no symbol and
// is refused at once, and "drive=" fails later because parseNumber() rejects empty text.
ParamOverride parseParam(const std::string& text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        usage("--param: " + quoted(text) + " is not SYMBOL=VALUE");
    const std::string symbol = text.substr(0, eq);
    const std::string valueText = text.substr(eq + 1);
    const int index = z808::paramIndexForSymbol(symbol.c_str());
    if (index < 0)
        usage("--param: unknown parameter " + quoted(symbol) + " (see --help for the symbols)");
    const std::optional<double> v = parseNumber(valueText);
    if (!v || *v < 0.0 || *v > 1.0)
        usage("--param " + symbol + ": " + quoted(valueText) + " is not a value from 0 to 1");
    return {static_cast<uint32_t>(index), static_cast<float>(*v)};
}

SampleFormat parseFormat(const std::string& text)
{
    if (text == "pcm16")
        return SampleFormat::Pcm16;
    if (text == "pcm24")
        return SampleFormat::Pcm24;
    if (text == "float")
        return SampleFormat::Float;
    usage("--format: " + quoted(text) + " is not pcm16, pcm24 or float");
}

// Refuses a timeline without frames, as "--length 0 --tail 0" gives, before an output file is
// opened.
void checkLength(const Timeline& t)
{
    if (t.frames == 0)
        usage("nothing to render: the length and the tail are both 0");
}

// The clock handed to RenderProgress. It is a steady one, so a change of the system time during a
// render cannot distort the elapsed time.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Renders one timeline into one file, passing each block from the engine straight to the writer,
// so the audio is not gathered in memory here. Progress is off by default because exportAll()
// shows a line of its own.
void renderToFile(const Patch& patch, const std::vector<ParamOverride>& overrides, const Timeline& timeline,
                  const EngineSettings& settings, SampleFormat format, const std::vector<InputFile>& inputs,
                  const std::string& path, bool showProgress = false)
{
    // Has to come before the writer opens the path, while the input is still untouched.
    refuseInputAsOutput(inputs, path);
    WavWriter out;
    std::string error;
    // The timeline already knows its length, so the writer is told the total number of frames
    // before the first one is rendered.
    if (!out.open(path, static_cast<int>(settings.sampleRate), format, timeline.frames, error))
        fileError(path + ": cannot write (" + error + ")");
    RenderProgress progress(showProgress && ::isatty(STDERR_FILENO) == 1, steadySeconds, [](const std::string& s) {
        std::fputs(s.c_str(), stderr);
        std::fflush(stderr);
    });
    uint64_t done = 0;
    // The callback adds up the frames for the progress display and returns whether the write
    // worked. A failed write leaves its reason in `error`, which the message below uses.
    const bool rendered = renderTimeline(patch, overrides, timeline, settings,
                                         [&](const float* l, const float* r, uint32_t n) {
                                             done += n;
                                             progress.update(done, timeline.frames);
                                             return out.write(l, r, n, error);
                                         });
    // Ends the progress display before an error can be thrown, so that it is closed when the
    // message is printed.
    progress.finish();
    // After a failed render the commit is skipped, so an incomplete file is not committed.
    if (!rendered || !out.commit(error))
        fileError(path + ": cannot write (" + error + ")");
}

// `dir` and every missing folder above it, as mkdir -p makes them. Returns 0, the
// errno of the level that could not be made, or -1 when `dir` is there but no folder.
int makeFolders(const std::string& dir)
{
    // The search starts at index 1 so that the leading '/' of an absolute path is not taken for a
    // level with an empty name. "/a/b" makes "/a" and then "/a/b".
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? dir : dir.substr(0, slash);
        // EEXIST is accepted without asking what is there. If it is a file in the middle of the
        // path, the next mkdir fails; if it is the last part, the check after the loop finds it.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : -1;
}

void listPresets()
{
    // The numbers printed are those --preset accepts. User presets get a dash, as they are chosen
    // by name.
    for (int i = 0; i < z808::kFactoryPresetCount; ++i)
        std::printf("%2d  %-14s  %s\n", i + 1, z808::kFactoryPresets[i].name,
                    z808::genreName(z808::kFactoryPresets[i].genre));
    for (const z808::PresetEntry& e : userPresets())
        std::printf(" -  %-24s  user, %s\n", e.name.c_str(), z808::genreName(e.genre));
}

// Builds the whole list of jobs first and then renders them in order. The timeline, settings and
// overrides are the same for each; the patch and the file name differ. The first failure ends the
// export, and files finished before it remain.
void exportAll(const std::string& dir, bool withUser, const std::vector<ParamOverride>& overrides,
               const Timeline& timeline, const EngineSettings& settings, SampleFormat format,
               const std::vector<InputFile>& inputs, int note)
{
    // With key tracking every preset sounds the note played, and the name says which.
    const std::string pitch = settings.keyTrack ? "-" + noteFileName(note) : std::string();
    struct Job {
        Patch patch;
        std::string file;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < z808::kFactoryPresetCount; ++i) {
        char prefix[8];
        std::snprintf(prefix, sizeof(prefix), "%02d-", i + 1);
        // Preset 5, HARD TRAP, becomes "05-hard-trap.wav", or "05-hard-trap-c2.wav" with key
        // tracking and note 36.
        jobs.push_back({factoryPatch(i), prefix + safeFileName(z808::kFactoryPresets[i].name) + pitch + ".wav"});
    }
    if (withUser) {
        int n = 0;
        for (const z808::PresetEntry& e : userPresets()) {
            char prefix[24];
            // The running number keeps files apart when different names shorten to the same text:
            // "MY BASS" and "My-Bass!" both give "my-bass".
            std::snprintf(prefix, sizeof(prefix), "user-%02d-", ++n);
            jobs.push_back({userPatch(e), prefix + safeFileName(e.name) + pitch + ".wav"});
        }
    }

    // Zero is success. A negative result has no errno behind it, so strerror() is used for
    // positive ones only.
    if (const int why = makeFolders(dir))
        fileError(dir + (why < 0 ? std::string(": not a folder")
                                 : ": cannot create the folder (" + std::string(std::strerror(why)) + ")"));

    const bool progress = ::isatty(STDERR_FILENO) == 1;
    // back() needs a folder name that is not empty, which run() has checked.
    const std::string base = dir.back() == '/' ? dir : dir + "/";
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (progress) {
            // "\r\033[K" returns to the start of the line and erases it, so each preset overwrites
            // the one before.
            std::fprintf(stderr, "\r\033[K[%2zu/%zu] %s", i + 1, jobs.size(), jobs[i].patch.name.c_str());
            std::fflush(stderr);
        }
        try {
            renderToFile(jobs[i].patch, overrides, timeline, settings, format, inputs, base + jobs[i].file);
        } catch (const Failure&) {
            if (progress)
                std::fputs("\r\033[K", stderr);
            throw;
        }
    }
    if (progress)
        std::fprintf(stderr, "\r\033[K%zu files written to %s\n", jobs.size(), dir.c_str());
}

// Help and list end the run before the other checks, and help wins if both are given. After that
// come conflicts between options, then the values, then the choice of preset, and last the
// rendering.
int run(int argc, const char* const* argv)
{
    const Options o = parseArguments(argc, argv);
    if (o.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (o.list) {
        listPresets();
        return 0;
    }

    // Everything on the command line is checked before any file is touched.
    if (o.freeClock && !o.midi)
        usage("--free-clock only applies to --midi");
    if (o.allPresets) {
        if (o.out)
            usage("--out cannot be used with --all-presets (the files go into DIR)");
        if (o.preset)
            usage("--preset cannot be used with --all-presets");
        if (o.userName)
            usage("--user NAME cannot be used with --all-presets (there --user takes no name)");
        if (o.midi)
            usage("--midi cannot be used with --all-presets");
        if (o.allPresets->empty())
            usage("--all-presets needs a folder");
    } else {
        if (o.user)
            usage("--user only applies to --all-presets");
        if (o.midi && (o.note || o.velocity || o.length))
            usage("--note, --velocity and --length make a one-shot; they cannot be used with --midi");
        if (!o.out || o.out->empty())
            usage("--out FILE.wav is required (see --help)");
    }
    EngineSettings settings;
    settings.sampleRate = static_cast<double>(parseWhole("--rate", o.rate, 8000, 384000));
    settings.blockSize = static_cast<uint32_t>(parseWhole("--block", o.block, 1, 8192));
    if (o.lowEnd != "classic" && o.lowEnd != "full")
        usage("--low-end: " + quoted(o.lowEnd) + " is not classic or full");
    settings.lowEnd = o.lowEnd;
    if (o.quality != "standard" && o.quality != "high")
        usage("--quality: " + quoted(o.quality) + " is not standard or high");
    settings.quality = o.quality;
    settings.keyTrack = o.keyTrack;
    const SampleFormat format = parseFormat(o.format);
    // MIDI note 36 is C2, the documented default. parseNoteName() writes to it only on success.
    int note = 36;
    if (o.note && !parseNoteName(*o.note, note))
        usage("--note: " + quoted(*o.note) + " is not a note name (C-1 to G9, C4 = MIDI 60) or a number 0 to 127");
    const int velocity = o.velocity ? static_cast<int>(parseWhole("--velocity", *o.velocity, 1, 127)) : 100;
    const double length = o.length ? parseSeconds("--length", *o.length) : 1.0;
    const double tail = parseSeconds("--tail", o.tail);
    std::vector<ParamOverride> overrides;
    for (const std::string& p : o.params)
        overrides.push_back(parseParam(p));
    if (o.preset && o.userName)
        usage("--preset and --user NAME both pick the preset; give one of them");
    // Without a choice the first factory preset is used. With --all-presets neither choice can be
    // set at this point, and exportAll() takes its patches from the preset lists instead.
    const Patch patch = o.userName ? findUserPreset(*o.userName) : o.preset ? findPreset(*o.preset) : factoryPatch(0);

    // Called ahead of both rendering paths, before an output file is opened.
    z808::removeTemporaryFileOnInterrupt();
    std::vector<InputFile> inputs;
    // The preset file is guarded in every render, also when a factory preset is playing.
    addInput(inputs, z808::presetFilePath(), "the user preset file");

    if (o.midi) {
        MidiSong song;
        std::string error;
        if (!readMidiFile(*o.midi, song, error))
            fileError(*o.midi + ": " + error);
        // Too long a song is a file error, status 1, because the length comes from the file. The
        // same limit for a one-shot below is a usage error, status 2.
        if (song.lengthSeconds + tail > kMaxRenderSeconds)
            fileError(*o.midi + ": the render would be longer than an hour");
        const Timeline timeline = songTimeline(song, tail, settings.sampleRate, o.freeClock);
        checkLength(timeline);
        addInput(inputs, *o.midi, "the MIDI file it renders");
        renderToFile(patch, overrides, timeline, settings, format, inputs, *o.out, true);
        return 0;
    }

    // Each value was held to the limit alone, so together they could reach twice that.
    if (length + tail > kMaxRenderSeconds)
        usage("--length and --tail together are longer than an hour");
    // Both casts keep the value: the note is 0..127 and the velocity 1..127 by now.
    const Timeline timeline = oneShotTimeline(static_cast<uint8_t>(note), static_cast<uint8_t>(velocity), length,
                                              tail, settings.sampleRate);
    checkLength(timeline);
    if (o.allPresets)
        exportAll(*o.allPresets, o.user, overrides, timeline, settings, format, inputs, note);
    else
        renderToFile(patch, overrides, timeline, settings, format, inputs, *o.out, true);
    return 0;
}

} // namespace

// Note 36 gives 36 % 12 = 0, "c", and 36 / 12 - 1 = 2, so "c2"; note 0 gives "c-1". Numbers
// outside MIDI's range give "x", which also keeps a negative remainder from indexing the table.
std::string noteFileName(int note)
{
    static const char* const kNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    if (note < 0 || note > 127)
        return "x";
    return kNames[note % 12] + std::to_string(note / 12 - 1);
}

// Accepts a MIDI number, or a letter with an optional '#' or 'b' and an octave. `note` is left
// alone when the result is false, so a caller can put its default there first.
bool parseNoteName(std::string_view text, int& note)
{
    if (text.empty())
        return false;
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        // Three digits are enough for 127, and the limit keeps atoi within the range of int.
        if (text.size() > 3)
            return false;
        const int n = std::atoi(std::string(text).c_str());
        if (n > 127)
            return false;
        note = n;
        return true;
    }
    static constexpr int kPitchClass[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G')
        return false;
    int pitch = kPitchClass[letter - 'A'];
    size_t at = 1;
    // Only a lower case 'b' is a flat, and only after the letter, so "b1" is the note B and "Bb1"
    // is B flat: 11 - 1 = 10, then 12 * 2 + 10 = 34.
    if (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
        pitch += text[at] == '#' ? 1 : -1;
        ++at;
    }
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    const std::string_view digits = text.substr(at);
    // Whatever follows the sign must be one or two digits. This is also what refuses a second
    // accidental, as in "C##4", and a name without an octave.
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    int octave = std::atoi(std::string(digits).c_str());
    if (negative)
        octave = -octave;
    // An accidental may cross the octave: "Cb4" is 60 - 1 = 59, the same as B3. The range is
    // checked on the result, so "G9" is 127 and passes while "A9" is 129 and fails.
    const int n = 12 * (octave + 1) + pitch;
    if (n < 0 || n > 127)
        return false;
    note = n;
    return true;
}

// Keeps ASCII letters, in lower case, and digits. Any run of other characters becomes one dash, so
// slashes and dots in a preset name do not reach the path.
std::string safeFileName(std::string_view presetName)
{
    std::string out;
    bool gap = false;
    for (const char c : presetName) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            // The dash is written when the next kept character arrives, so there is none at the
            // start or the end: " HARD  TRAP! " gives "hard-trap".
            if (gap && !out.empty())
                out += '-';
            gap = false;
            out += lower;
        } else {
            gap = true;
        }
    }
    // A name with nothing to keep, or an empty one, still needs a file name.
    return out.empty() ? "preset" : out;
}

int runRenderTool(int argc, const char* const* argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s\n", kProgram, f.message.c_str());
        return f.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }
}

} // namespace z808render
