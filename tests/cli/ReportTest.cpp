// korvane-render's --report, --report=json and --stems: what it prints, that the JSON parses, and the files it writes.
#include "TempDir.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <map>
#include <memory>
#include <variant>

using namespace korvane;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A JSON value, parsed strictly enough to refuse what a JSON reader would refuse: objects,
// arrays, strings with their escapes, numbers, true, false and null.
struct TJson {
  // Null comes first, so a default-built TJson is null; object[key] makes one of these before the
  // parsed value is assigned.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<TJson>, std::map<std::string, TJson>> Value;
  // A missing key or a value of another type throws, so a report without the expected shape fails
  // the test instead of reading as empty.
  const TJson& operator[](const std::string& key) const { return std::get<std::map<std::string, TJson>>(Value).at(key); }
  const TJson& operator[](size_t i) const { return std::get<std::vector<TJson>>(Value).at(i); }
  double Number() const { return std::get<double>(Value); }
};

// Recursive descent over one position: ParseValue calls itself for nested values, and what parses
// a piece leaves At just past it. Every refusal goes through Fail or an exception from the number
// conversion, so the parser does not recover.
class TJsonParser {
public:
  explicit TJsonParser(const std::string& text) : Text(text) {}
  TJson Parse() {
    TJson value = ParseValue();
    Space();
    // Trailing white space is fine, but a second value or a stray message after the JSON is an
    // error.
    if (At != Text.size()) Fail("text after the value");
    return value;
  }

private:
  [[noreturn]] void Fail(const std::string& why) {
    throw std::runtime_error("JSON: " + why + " at " + std::to_string(At));
  }
  void Space() {
    while (At < Text.size() && std::isspace(static_cast<unsigned char>(Text[At]))) ++At;
  }
  // Skips white space even when the character does not match, but consumes the character only on a
  // match, so a caller can try another one.
  bool Take(char c) {
    Space();
    if (At < Text.size() && Text[At] == c) return ++At, true;
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected ") + c);
  }
  std::string ParseString() {
    Expect('"');
    std::string s;
    while (At < Text.size() && Text[At] != '"') {
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 and be
      // refused as a control character.
      if (static_cast<unsigned char>(Text[At]) < 0x20) Fail("control character in a string");
      if (Text[At] == '\\') {
        if (++At >= Text.size()) Fail("escape at the end");
        if (Text[At] == 'u') {
          // At is on the 'u' here, so the four digits fill At + 1 to At + 4 and the last of those
          // must exist.
          if (At + 4 >= Text.size()) Fail("short \\u escape");
          s += static_cast<char>(std::stoi(Text.substr(At + 1, 4), nullptr, 16));
          // Stops on the last digit; the shared ++At below steps past it.
          At += 4;
        } else if (std::string("\"\\/bfnrt").find(Text[At]) == std::string::npos) {
          Fail("unknown escape");
        } else {
          s += Text[At];
        }
        ++At;
        continue;
      }
      s += Text[At++];
    }
    // The loop ends at a quote or at the end of the text, so this fails just for an unterminated
    // string.
    Expect('"');
    return s;
  }
  TJson ParseValue() {
    Space();
    if (At >= Text.size()) Fail("no value");
    const char c = Text[At];
    if (c == '{') {
      ++At;
      std::map<std::string, TJson> object;
      if (!Take('}')) {
        do {
          Space();
          const std::string key = ParseString();
          Expect(':');
          // A repeated key keeps its last value.
          object[key] = ParseValue();
        } while (Take(','));
        Expect('}');
      }
      return {object};
    }
    if (c == '[') {
      ++At;
      std::vector<TJson> array;
      if (!Take(']')) {
        do array.push_back(ParseValue());
        while (Take(','));
        Expect(']');
      }
      return {array};
    }
    if (c == '"') return {ParseString()};
    // Only the prefix is compared: in "trueish" the word is taken, and the caller then fails on
    // the letters left over.
    for (const auto& [word, value] : {std::pair<const char*, TJson>{"true", {true}}, {"false", {false}}, {"null", {nullptr}}})
      if (Text.compare(At, std::strlen(word), word) == 0) return At += std::strlen(word), value;
    size_t used = 0;
    // By itself stod would also read words such as inf and nan, which are not JSON.
    if (c != '-' && !std::isdigit(static_cast<unsigned char>(c))) Fail("unexpected character");
    const double number = std::stod(Text.substr(At), &used);
    At += used;
    return {number};
  }
  // A reference, not a copy: the text must outlive the parser.
  const std::string& Text;
  size_t At = 0;
};

class ReportTest : public ::testing::Test {
protected:
  test::TTempDir dir{"korvane-report"};
  std::string Path(const std::string& name) const { return dir.Path(name); }

  struct TRun {
    int Status = -1;
    std::string Stdout, Stderr;
  };
  // Runs the program inside the temporary folder, so relative names such as out.wav land there.
  // Each run overwrites both capture files, so a later run does not see earlier output. Arguments
  // are put in single quotes and must not contain one.
  TRun Render(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir.Root().string() + "' && '" + std::string(KORVANE_RENDER) + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + Path("stdout.txt") + "' 2>'" + Path("stderr.txt") + "'";
    TRun run;
    const int raw = std::system(command.c_str());
    // A run that did not exit normally gives -1, which matches neither the 0 nor the 2 the tests
    // expect.
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.Stdout = test::ReadText(Path("stdout.txt"));
    run.Stderr = test::ReadText(Path("stderr.txt"));
    return run;
  }

  // 'a' (441 frames at 20000) placed twice at frame 10 saturates from sample frame 17640 to 18080;
  // 'b' on layer 3 at frame 50 does not.
  std::string WriteProject() {
    TProject p;
    for (const auto& [key, frames] : {std::pair<char, int32_t>{'a', 441}, {'b', 4410}}) {
      THotkey h;
      h.Key = key;
      h.FileName = Path(std::string(1, key) + ".wav");
      test::WriteBytes(h.FileName, test::ConstantWav(size_t(frames), 20000));
      h.Length = frames;
      p.Hotkeys.push_back(h);
    }
    p.SetFrameCount(100);
    // Two sounds of 20000 add up to 40000, above the 16-bit limit of 32767. At 25 fps a frame is
    // 44100 / 25 = 1764 samples, so frame 10 starts at 17640.
    PlaceHotkey(p, 10, 'A', "25");
    PlaceHotkey(p, 10, 'A', "25");
    // The layer argument counts from 0, so 2 is the layer whose stem is numbered 03.
    PlaceHotkeyAtLayer(p, 50, 2, 'B', "25");
    // WriteProject creates no such clip; the runs expected to succeed pass --frames and --fps.
    SaveProjectFile(Path("song.krv"), p, "no-clip.avi");
    return Path("song.krv");
  }
};

} // namespace

TEST_F(ReportTest, JsonParsesAndNamesTheClippedStretch) {
  const std::string project = WriteProject();
  const TRun run = Render({project, "--frames", "100", "--fps", "25", "--report=json", "--target", "streaming"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  // All of stdout is parsed, so any other line printed there fails the test.
  const TJson json = TJsonParser(run.Stdout).Parse();
  EXPECT_EQ(std::get<std::string>(json["target"]["name"].Value), "streaming");
  EXPECT_LT(json["integrated_lufs"].Number(), 0);
  EXPECT_NEAR(json["sample_peak_dbfs"].Number(), 0, 0.01);  // saturated at 32767
  // 100 frames of 1764 samples.
  EXPECT_EQ(json["sample_frames"].Number(), 176400);
  const TJson& stretch = json["clipped"][0];
  EXPECT_EQ(stretch["first_sample"].Number(), 17640);
  // The end is exclusive: 17640 + 441.
  EXPECT_EQ(stretch["end_sample"].Number(), 18081);
  EXPECT_EQ(stretch["first_frame"].Number(), 10);
  EXPECT_EQ(std::get<std::string>(stretch["placements"][1]["key"].Value), "A");
  // Layers count from 1 in the report: the second A went to the next free layer.
  EXPECT_EQ(stretch["placements"][1]["layer"].Number(), 2);
  // Nothing was written: no output was named.
  EXPECT_FALSE(fs::exists(Path("song-layer01.wav")));
}

TEST_F(ReportTest, TheTableFollowsTheWrittenFile) {
  const std::string project = WriteProject();
  const TRun run = Render({project, "out.wav", "--frames", "100", "--fps", "25", "--report"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_TRUE(fs::exists(Path("out.wav")));
  EXPECT_THAT(run.Stdout, HasSubstr("Integrated loudness"));
  // No --target was given, so this is the expected default.
  EXPECT_THAT(run.Stdout, HasSubstr("-23 LUFS (EBU R128)"));
  // The two copies overlap completely, so their 441 samples count once.
  EXPECT_THAT(run.Stdout, HasSubstr("441 sample frames in 1 stretch"));
}

TEST_F(ReportTest, StemsGoIntoTheFolderNamedAfterTheProject) {
  const std::string project = WriteProject();
  fs::create_directory(Path("stems"));
  const TRun run = Render({project, "--stems", "stems", "--frames", "100", "--fps", "25"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_TRUE(fs::exists(Path("stems/song-layer01.wav")));
  EXPECT_TRUE(fs::exists(Path("stems/song-layer02.wav")));
  EXPECT_TRUE(fs::exists(Path("stems/song-layer03.wav")));
  // Exactly three entries: a stem for a layer without placements would fail here.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("stems")), fs::directory_iterator()), 3);
  EXPECT_EQ(run.Stdout, "");
}

TEST_F(ReportTest, WrongReportOptionsAreUsageErrors) {
  const std::string project = WriteProject();
  struct TCase {
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {{project, "--report=xml"}, "--report takes =json or nothing, not 'xml'"},
      {{project, "--report", "--target", "loud"}, "--target takes ebu, atsc or streaming, not 'loud'"},
      {{project}, "give a project file and an output file"},
      {{project, "--stems"}, "--stems needs a value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Says);
    const TRun run = Render(c.Args);
    // Usage errors have their own exit status, and the message goes to stderr.
    EXPECT_EQ(run.Status, 2);
    EXPECT_THAT(run.Stderr, HasSubstr(c.Says));
  }
}
