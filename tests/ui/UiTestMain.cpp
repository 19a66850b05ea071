// main() of ui_tests: runs the test class named by the first argument (all of them without one).
#include "UiTestSupport.h"

#include "ui/ErrorDisplay.h"

#include <QTest>

#include <cstring>

int main(int argc, char** argv) {
  korvane::TKorvaneApplication app(argc, argv);
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  int failed = 0;
  for (const auto& [name, make] : korvane::test::TestClasses()) {
    if (only && std::strcmp(only, name) != 0) continue;
    auto object = make();
    failed += QTest::qExec(object.get(), 1, argv);
  }
  return failed == 0 ? 0 : 1;
}

// ---- shared support ----
#include "ClipMaker.h"
#include "ui/FileDialog.h"

#include <fstream>
#include <iterator>

#include <QTest>

#include <cstdio>
#include <stdexcept>

namespace korvane::test {

std::vector<std::pair<const char*, TTestFactory>>& TestClasses() {
  static std::vector<std::pair<const char*, TTestFactory>> classes;
  return classes;
}

TEditor::TEditor() {
  SetErrorDisplay([this](const QString& message) { Errors << message; });
  CreateForms();
  Form1->show();
  // Wait until the main window is active, so that no late activation takes a dialog's focus away.
  if (!QTest::qWaitForWindowActive(Form1)) throw std::runtime_error("the main window never became active");
}

TEditor::~TEditor() {
  DestroyForms();
  SetErrorDisplay({});
}

std::string TFixtureFiles::Clip(const std::string& name, int frames, int rateNum, int rateDen) const {
  clips::TClipPlan plan;
  plan.Frames = frames;
  plan.RateNum = rateNum;
  plan.RateDen = rateDen;
  const std::string path = Path(name);
  const std::string problem = clips::WriteClip(path, plan);
  if (!problem.empty()) throw std::runtime_error("cannot write the fixture clip: " + problem);
  return path;
}

std::string TFixtureFiles::Wav(const std::string& name, int32_t sampleFrames, int16_t value, int channels, int rate,
                              int bits) const {
  const std::string path = Path(name);
  const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
  const uint32_t dataBytes = static_cast<uint32_t>(sampleFrames) * align;
  std::vector<uint8_t> bytes;
  auto text = [&](const char* s) { bytes.insert(bytes.end(), s, s + 4); };
  auto le = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text("RIFF"), le(36 + dataBytes, 4), text("WAVE");
  text("fmt "), le(16, 4), le(1, 2), le(static_cast<uint32_t>(channels), 2), le(static_cast<uint32_t>(rate), 4);
  le(static_cast<uint32_t>(rate) * align, 4), le(align, 2), le(static_cast<uint32_t>(bits), 2);
  text("data"), le(dataBytes, 4);
  for (int64_t i = 0; i < int64_t{sampleFrames} * channels; ++i)
    le(bits == 8 ? static_cast<uint8_t>(value) : static_cast<uint16_t>(value), bits / 8);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

TDialogAnswer::TDialogAnswer(std::optional<std::string> path) {
  TFileDialog::SetTestAnswer([path](TFileDialog&) -> std::optional<QString> {
    if (!path) return std::nullopt;
    return QString::fromStdString(*path);
  });
}

TDialogAnswer::~TDialogAnswer() { TFileDialog::SetTestAnswer({}); }

thotkey Hotkey(char key, const std::string& file, int32_t length, int32_t hotSpot) {
  thotkey h;
  h.Key = key;
  h.Name = file.substr(file.rfind('/') + 1);
  h.FileName = file;
  h.HotSpot = hotSpot;
  h.Length = length;
  return h;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window) && QApplication::activeWindow() == window;
}

} // namespace korvane::test
