// Writing and reading project and hotkey-set files: little-endian values with no padding.
#include "model/ProjectFile.h"

#include "model/Errors.h"
#include "model/FileIO.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace korvane {

static_assert(std::endian::native == std::endian::little, "the file layout is copied as little-endian");

namespace {

constexpr size_t MinHotkeyBytes = 21;  // Key, two empty texts, HotSpot, Length, two empty lists, flags
constexpr size_t MinCellBytes = 20;
constexpr size_t PointBytes = 16;

// Appends values to a buffer sized beforehand.
class TWriter {
public:
  explicit TWriter(size_t size) { Bytes.reserve(size); }
  std::vector<uint8_t> Bytes;

  void Byte(uint8_t v) { Bytes.push_back(v); }
  void Int32(int32_t v) { Raw(&v, 4); }
  void Text(const std::string& text) {
    Byte(static_cast<uint8_t>(text.size()));
    Raw(text.data(), text.size());
  }
  void Points(const tpontok& list) {
    Int32(static_cast<int32_t>(list.size()));
    for (const tpont& p : list) {
      Raw(&p.X, 8);
      Raw(&p.Y, 8);
    }
  }

private:
  void Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    Bytes.insert(Bytes.end(), p, p + n);
  }
};

void CheckText(const std::string& text, const char* what) {
  if (text.size() > 255)
    throw TUserError(std::string("Cannot save: the ") + what + " \"" + text + "\" is " + std::to_string(text.size()) +
                     " bytes long; a file can hold at most 255.");
}

size_t HotkeyBytes(const thotkey& h) {
  return MinHotkeyBytes + h.Name.size() + h.FileName.size() + PointBytes * (h.Volume.size() + h.Pan.size());
}

void WriteHotkeys(TWriter& w, const std::vector<thotkey>& hotkeys) {
  w.Int32(static_cast<int32_t>(hotkeys.size()));
  for (const thotkey& h : hotkeys) {
    w.Byte(static_cast<uint8_t>(h.Key));
    w.Text(h.Name);
    w.Text(h.FileName);
    w.Int32(h.HotSpot);
    w.Int32(h.Length);
    w.Points(h.Volume);
    w.Points(h.Pan);
    w.Byte(h.VolumeOn);
    w.Byte(h.PanOn);
  }
}

size_t HotkeysBytes(const std::vector<thotkey>& hotkeys) {
  size_t size = 4;
  for (const thotkey& h : hotkeys) {
    CheckText(h.Name, "hotkey name");
    CheckText(h.FileName, "sound file path");
    size += HotkeyBytes(h);
  }
  return size;
}

// Reads values from file bytes, each read checked against the bytes left.
class TReader {
public:
  TReader(const std::vector<uint8_t>& bytes, std::string what) : Bytes(bytes), What(std::move(what)) {}

  [[noreturn]] void Fail(const std::string& reason) const {
    throw TUserError("Cannot open " + What + ": " + reason + ".");
  }
  size_t Left() const { return Bytes.size() - Pos; }
  void Need(size_t n, const std::string& where) const {
    if (Left() < n) Fail("the file ends early, in " + where);
  }
  uint8_t Byte(const std::string& where) {
    Need(1, where);
    return Bytes[Pos++];
  }
  int32_t Int32(const std::string& where) {
    Need(4, where);
    int32_t v;
    std::memcpy(&v, &Bytes[Pos], 4);
    Pos += 4;
    return v;
  }
  std::string Text(const std::string& where) {
    const size_t n = Byte(where);
    Need(n, where);
    std::string text(reinterpret_cast<const char*>(&Bytes[Pos]), n);
    Pos += n;
    return text;
  }
  // A count that must be 0 or more and whose records, at minBytes each, fit in the bytes left.
  size_t Count(size_t minBytes, const std::string& what) {
    const int32_t n = Int32(what + " count");
    if (n < 0) Fail("its " + what + " count " + std::to_string(n) + " is negative");
    if (static_cast<uint64_t>(n) * minBytes > Left())
      Fail("its " + what + " count " + std::to_string(n) + " needs more bytes than the file holds");
    return static_cast<size_t>(n);
  }
  tpontok Points(const std::string& where) {
    const size_t k = Count(PointBytes, where + " point");
    tpontok list;
    list.reserve(k);
    for (size_t i = 0; i < k; ++i) {
      tpont p;
      std::memcpy(&p.X, &Bytes[Pos], 8);
      std::memcpy(&p.Y, &Bytes[Pos + 8], 8);
      Pos += PointBytes;
      list.push_back(p);
    }
    return list;
  }

  const std::vector<uint8_t>& Bytes;
  size_t Pos = 0;
  std::string What;
};

std::vector<thotkey> ReadHotkeys(TReader& r) {
  const size_t count = r.Count(MinHotkeyBytes, "hotkey");
  std::vector<thotkey> hotkeys(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string where = "hotkey " + std::to_string(i + 1);
    thotkey& h = hotkeys[i];
    h.Key = static_cast<char>(r.Byte(where));
    h.Name = r.Text(where);
    h.FileName = r.Text(where);
    h.HotSpot = r.Int32(where);
    h.Length = r.Int32(where);
    h.Volume = r.Points(where + " volume");
    h.Pan = r.Points(where + " pan");
    h.VolumeOn = r.Byte(where);
    h.PanOn = r.Byte(where);
  }
  return hotkeys;
}

// A cell of 20 bytes with every field 0: the common case, and already what a new row holds.
bool IsEmptyCellRecord(const uint8_t* p) {
  static const uint8_t zero[MinCellBytes] = {};
  return std::memcmp(p, zero, MinCellBytes) == 0;
}

void ReadCell(TReader& r, treteg& cell, size_t frame, int layer) {
  if (r.Left() >= MinCellBytes && IsEmptyCellRecord(&r.Bytes[r.Pos])) {
    r.Pos += MinCellBytes;
    return;
  }
  const std::string where = "frame " + std::to_string(frame) + " layer " + std::to_string(layer + 1);
  cell.Key = static_cast<char>(r.Byte(where));
  cell.Hotkey = r.Int32(where);
  cell.StartFrame = r.Int32(where);
  cell.Busy = r.Byte(where);
  cell.Volume = r.Points(where + " volume");
  cell.Pan = r.Points(where + " pan");
  cell.VolumeOn = r.Byte(where);
  cell.PanOn = r.Byte(where);
}

} // namespace

std::vector<uint8_t> HotkeySetFileBytes(const std::vector<thotkey>& hotkeys) {
  TWriter w(HotkeysBytes(hotkeys));
  WriteHotkeys(w, hotkeys);
  return std::move(w.Bytes);
}

std::vector<uint8_t> ProjectFileBytes(const TProject& project, const std::string& aviPath) {
  CheckText(aviPath, "clip path");
  size_t size = HotkeysBytes(project.Hotkeys) + 1 + aviPath.size() + 4 +
                project.Frames.size() * LayerCount * MinCellBytes;
  for (const tframe& row : project.Frames)
    for (const treteg& cell : row) size += PointBytes * (cell.Volume.size() + cell.Pan.size());

  TWriter w(size);
  WriteHotkeys(w, project.Hotkeys);
  w.Text(aviPath);
  w.Int32(project.FrameCount());
  for (const tframe& row : project.Frames)
    for (const treteg& cell : row) {
      w.Byte(static_cast<uint8_t>(cell.Key));
      w.Int32(cell.Hotkey);
      w.Int32(cell.StartFrame);
      w.Byte(cell.Busy);
      w.Points(cell.Volume);
      w.Points(cell.Pan);
      w.Byte(cell.VolumeOn);
      w.Byte(cell.PanOn);
    }
  return std::move(w.Bytes);
}

std::vector<thotkey> ParseHotkeySetFile(const std::vector<uint8_t>& bytes, const std::string& fileName) {
  TReader r(bytes, "hotkey set file " + fileName);
  return ReadHotkeys(r);
}

TProjectFileContents ParseProjectFile(const std::vector<uint8_t>& bytes, const std::string& fileName) {
  TReader r(bytes, "project file " + fileName);
  TProjectFileContents contents;
  contents.Hotkeys = ReadHotkeys(r);
  contents.AviPath = r.Text("the clip path");
  const size_t frames = r.Count(LayerCount * MinCellBytes, "frame");
  contents.Frames.resize(frames);
  for (size_t f = 0; f < frames; ++f)
    for (int L = 0; L < LayerCount; ++L) ReadCell(r, contents.Frames[f][L], f, L);
  return contents;
}

void SaveProjectFile(const std::string& fileName, const TProject& project, const std::string& aviPath) {
  WriteFileReplacing(fileName, ProjectFileBytes(project, aviPath));
}

void SaveHotkeySetFile(const std::string& fileName, const std::vector<thotkey>& hotkeys) {
  WriteFileReplacing(fileName, HotkeySetFileBytes(hotkeys));
}

TProjectFileContents LoadProjectFile(const std::string& fileName) {
  return ParseProjectFile(ReadWholeFile(fileName), fileName);
}

std::vector<thotkey> LoadHotkeySetFile(const std::string& fileName) {
  return ParseHotkeySetFile(ReadWholeFile(fileName), fileName);
}

} // namespace korvane
