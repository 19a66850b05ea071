// Writing and reading project and hotkey-set files: little-endian values with no padding.
#include "model/ProjectFile.h"

#include "model/Errors.h"
#include "model/FileIO.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace korvane {

static_assert(std::endian::native == std::endian::little, "the file layout is copied as little-endian");

namespace {

constexpr size_t MinHotkeyBytes = 21;  // Key, two empty texts, HotSpot, Length, two empty lists, flags
constexpr size_t PointBytes = 16;

// Where each field of a cell record starts when neither point list has points (a list is then its
// count alone), the common case, which is written and read in one piece. A cell with points is
// written and read field by field in the same order.
struct TCellAt {
  static constexpr size_t Key = 0;
  static constexpr size_t Hotkey = Key + 1;
  static constexpr size_t StartFrame = Hotkey + 4;
  static constexpr size_t Busy = StartFrame + 4;
  static constexpr size_t VolumeCount = Busy + 1;
  static constexpr size_t PanCount = VolumeCount + 4;
  static constexpr size_t VolumeOn = PanCount + 4;
  static constexpr size_t PanOn = VolumeOn + 1;
  static constexpr size_t End = PanOn + 1;
};
constexpr size_t MinCellBytes = TCellAt::End;
static_assert(MinCellBytes == 20);

// Encodes values into a buffer handed to a sink whenever it fills, so that a file of any size is
// written with one small buffer; or straight into a byte vector, for a file built in memory.
class TWriter {
public:
  // The buffer is not cleared: only what is written is touched.
  explicit TWriter(const TByteSink& sink)
      : Sink(&sink), Buffer(std::make_unique_for_overwrite<uint8_t[]>(BufferSize)), Data(Buffer.get()),
        Capacity(BufferSize) {}
  // Appends to bytes, which grow as needed.
  explicit TWriter(std::vector<uint8_t>& bytes)
      : Bytes(&bytes), Data(bytes.data()), Capacity(bytes.size()), Used(bytes.size()) {}
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void Byte(uint8_t v) { Raw(&v, 1); }
  void Int32(int32_t v) { Raw(&v, 4); }
  void Raw(const void* data, size_t n) {
    if (Used + n > Capacity && !MakeRoom(data, n)) return;
    std::memcpy(Data + Used, data, n);
    Used += n;
  }
  void Text(const std::string& text) {
    Byte(static_cast<uint8_t>(text.size()));
    Raw(text.data(), text.size());
  }
  void Points(const TEnvelope& list) {
    Int32(static_cast<int32_t>(list.size()));
    for (const TEnvelopePoint& p : list) {
      Raw(&p.X, 8);
      Raw(&p.Y, 8);
    }
  }
  void Cell(const TCell& cell) {
    if (cell.Volume.empty() && cell.Pan.empty()) {  // the common case, in one piece
      uint8_t bytes[MinCellBytes] = {};  // both point counts 0
      bytes[TCellAt::Key] = static_cast<uint8_t>(cell.Key);
      std::memcpy(bytes + TCellAt::Hotkey, &cell.Hotkey, 4);
      std::memcpy(bytes + TCellAt::StartFrame, &cell.StartFrame, 4);
      bytes[TCellAt::Busy] = cell.Busy;
      bytes[TCellAt::VolumeOn] = cell.VolumeOn;
      bytes[TCellAt::PanOn] = cell.PanOn;
      Raw(bytes, MinCellBytes);
      return;
    }
    Byte(static_cast<uint8_t>(cell.Key));
    Int32(cell.Hotkey);
    Int32(cell.StartFrame);
    Byte(cell.Busy);
    Points(cell.Volume);
    Points(cell.Pan);
    Byte(cell.VolumeOn);
    Byte(cell.PanOn);
  }
  // Hands what the buffer holds to the sink, or cuts the vector to what was written.
  void Flush() {
    if (Bytes) {
      Bytes->resize(Used);
      Data = Bytes->data();
      Capacity = Used;
      return;
    }
    if (Used > 0) (*Sink)(Data, Used);
    Used = 0;
  }

private:
  static constexpr size_t BufferSize = size_t{1} << 20;

  // Room for n more bytes: the vector grows (at least doubling), or the full buffer goes to the
  // sink. False when the bytes were more than the buffer holds and went to the sink directly.
  // Out of line, so that Raw stays small enough to inline.
  [[gnu::noinline]] bool MakeRoom(const void* data, size_t n) {
    if (Bytes) {
      Bytes->resize(std::max({Used + n, 2 * Bytes->size(), size_t{4096}}));
      Data = Bytes->data();
      Capacity = Bytes->size();
      return true;
    }
    Flush();
    if (n <= Capacity) return true;
    (*Sink)(static_cast<const uint8_t*>(data), n);
    return false;
  }

  const TByteSink* Sink = nullptr;
  std::unique_ptr<uint8_t[]> Buffer;
  std::vector<uint8_t>* Bytes = nullptr;
  uint8_t* Data;    // the buffer, or the vector's bytes
  size_t Capacity;  // bytes at Data
  size_t Used = 0;
};

void CheckText(const std::string& text, const char* what) {
  if (text.size() > 255)
    throw TUserError(std::string("Cannot save: the ") + what + " \"" + text + "\" is " + std::to_string(text.size()) +
                     " bytes long; a file can hold at most 255.");
}

void CheckHotkeyTexts(const std::vector<THotkey>& hotkeys) {
  for (const THotkey& h : hotkeys) {
    CheckText(h.Name, "hotkey name");
    CheckText(h.FileName, "sound file path");
  }
}

constexpr size_t MinMarkerBytes = 8;  // frame and name length

// The bytes of the markers section after its tag and size: the count and the markers. Checked
// before the first byte goes out, as the texts are: the reader refuses a section that is out of
// order, has a negative frame or does not fit its size field.
size_t MarkersBodyBytes(const std::vector<TMarker>& markers) {
  size_t bytes = 4;
  int32_t previous = 0;
  for (const TMarker& m : markers) {
    if (m.Frame < previous)
      throw TUserError("Cannot save: the marker \"" + m.Name + "\" at frame " + std::to_string(m.Frame) +
                       " is out of its place among the markers.");
    previous = m.Frame;
    bytes += MinMarkerBytes + m.Name.size();
  }
  if (bytes > static_cast<size_t>(INT32_MAX))
    throw TUserError("Cannot save: the markers' names take more than 2 GB, more than a file can hold.");
  return bytes;
}

void WriteMarkers(TWriter& w, const std::vector<TMarker>& markers) {
  if (markers.empty()) return;  // a project without markers keeps the layout it always had
  w.Raw(MarkersSectionTag, sizeof MarkersSectionTag);
  w.Int32(static_cast<int32_t>(MarkersBodyBytes(markers)));
  w.Int32(static_cast<int32_t>(markers.size()));
  for (const TMarker& m : markers) {
    w.Int32(m.Frame);
    w.Int32(static_cast<int32_t>(m.Name.size()));
    w.Raw(m.Name.data(), m.Name.size());
  }
}

void WriteHotkeys(TWriter& w, const std::vector<THotkey>& hotkeys) {
  w.Int32(static_cast<int32_t>(hotkeys.size()));
  for (const THotkey& h : hotkeys) {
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

// Texts are checked before the first byte goes out, so a refused save writes nothing.
void WriteHotkeySet(const std::vector<THotkey>& hotkeys, TWriter& w) {
  CheckHotkeyTexts(hotkeys);
  WriteHotkeys(w, hotkeys);
  w.Flush();
}

void CheckProjectTexts(const std::vector<THotkey>& hotkeys, const std::string& aviPath,
                       const std::vector<TMarker>& markers) {
  CheckHotkeyTexts(hotkeys);
  CheckText(aviPath, "clip path");
  MarkersBodyBytes(markers);
}

void WriteProject(const TProject& project, const std::string& aviPath, TWriter& w) {
  CheckProjectTexts(project.Hotkeys, aviPath, project.Markers);
  WriteHotkeys(w, project.Hotkeys);
  w.Text(aviPath);
  w.Int32(project.FrameCount());
  for (const TFrameRow& row : project.Frames)
    for (const TCell& cell : row) w.Cell(cell);
  WriteMarkers(w, project.Markers);
  w.Flush();
}

void WriteProject(const TProjectRows& project, const std::string& aviPath, TWriter& w) {
  CheckProjectTexts(project.Hotkeys, aviPath, project.Markers);
  WriteHotkeys(w, project.Hotkeys);
  w.Text(aviPath);
  w.Int32(project.FrameCount);
  const TCell empty{};
  auto kept = project.Cells.begin();
  for (int32_t f = 0; f < project.FrameCount; ++f)
    for (int32_t layer = 0; layer < LayerCount; ++layer) {
      const bool held = kept != project.Cells.end() && kept->Frame == f && kept->Layer == layer;
      w.Cell(held ? kept->Cell : empty);
      if (held) ++kept;
    }
  WriteMarkers(w, project.Markers);
  w.Flush();
}

// Reads values from file bytes, each read checked against the bytes left: either all of them in
// memory, or a file read through a small window, so that a large file need not be held whole. Where
// the reader is (section and record numbers) is kept as numbers and spelled out only for a message.
class TReader {
public:
  TReader(std::span<const uint8_t> bytes, std::string what) : Bytes(bytes), Total(bytes.size()), What(std::move(what)) {}
  // The file fileName, open as fd, of size bytes, read windowBytes at a time.
  TReader(int fd, uint64_t size, size_t windowBytes, std::string what, std::string fileName)
      : Total(size), What(std::move(what)), FileName(std::move(fileName)), Fd(fd),
        Window(std::max<size_t>(windowBytes, 1)) {}

  enum class TPlace { HotkeyCount, Hotkey, AviPath, FrameCount, Cell, MarkersSection, Marker };
  void At(TPlace place, size_t index = 0, int layer = 0) {
    Place = place;
    Index = index;
    Layer = layer;
  }

  [[noreturn]] void Fail(const std::string& reason) const {
    throw TUserError("Cannot open " + What + ": " + reason + ".");
  }
  // Bytes of the file after the reader, whether read yet or not, and before it.
  uint64_t Left() const { return Total - (Start + Pos); }
  uint64_t Position() const { return Start + Pos; }
  const uint8_t* Here() const { return Bytes.data() + Pos; }
  // Makes n bytes readable at Here().
  void Need(size_t n) {
    if (Left() < n) Fail("the file ends early, in " + Where());
    if (Bytes.size() - Pos < n) Refill(n);
  }
  uint8_t Byte() {
    Need(1);
    return Bytes[Pos++];
  }
  int32_t Int32() {
    Need(4);
    int32_t v;
    std::memcpy(&v, Here(), 4);
    Pos += 4;
    return v;
  }
  std::string Text() { return Chars(Byte()); }
  std::string Chars(size_t n) {
    Need(n);
    std::string text(reinterpret_cast<const char*>(Here()), n);
    Pos += n;
    return text;
  }
  // A count that must be 0 or more and whose records, at minBytes each, fit in the bytes left.
  size_t Count(size_t minBytes, const char* what) {
    const int32_t n = Int32();
    if (n < 0) Fail(Of(what) + " count " + std::to_string(n) + " is negative");
    if (static_cast<uint64_t>(n) * minBytes > Left())
      Fail(Of(what) + " count " + std::to_string(n) + " needs more bytes than the file holds");
    return static_cast<size_t>(n);
  }
  TEnvelope Points(const char* which) {
    const size_t k = Count(PointBytes, which);
    TEnvelope list;
    list.reserve(k);
    for (size_t i = 0; i < k; ++i) {
      Need(PointBytes);
      TEnvelopePoint p;
      std::memcpy(&p.X, Here(), 8);
      std::memcpy(&p.Y, Here() + 8, 8);
      Pos += PointBytes;
      list.push_back(p);
    }
    return list;
  }
  void Skip(size_t n) { Pos += n; }

private:
  std::string Where() const {
    switch (Place) {
      case TPlace::HotkeyCount: return "the hotkey count";
      case TPlace::Hotkey: return "hotkey " + std::to_string(Index + 1);
      case TPlace::AviPath: return "the clip path";
      case TPlace::FrameCount: return "the frame count";
      case TPlace::Cell: return "frame " + std::to_string(Index) + " layer " + std::to_string(Layer + 1);
      case TPlace::MarkersSection: return "the markers section";
      case TPlace::Marker: return "marker " + std::to_string(Index + 1);
    }
    return "";
  }
  // "its hotkey count" or "hotkey 3's volume point count".
  std::string Of(const char* what) const {
    if (Place == TPlace::Hotkey || Place == TPlace::Cell || Place == TPlace::Marker) return Where() + "'s " + what;
    return std::string("its ") + what;
  }

  // Keeps the unread bytes of the window and reads on until n are there. Left() said they are in
  // the file; a file that shrank since its size was taken ends early all the same.
  void Refill(size_t n) {
    const size_t kept = Bytes.size() - Pos;
    // Nothing is kept before the first read, when Bytes is still empty (and its data() null).
    if (Window.size() < n) {
      std::vector<uint8_t> larger(n);
      if (kept > 0) std::memcpy(larger.data(), Bytes.data() + Pos, kept);
      Window.swap(larger);
    } else if (kept > 0) {
      std::memmove(Window.data(), Bytes.data() + Pos, kept);
    }
    Start += Pos;
    Pos = 0;
    size_t have = kept;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(Window.size(), Total - Start));
    while (have < n) {
      const ssize_t got = ReadFileAt(Fd, Start + have, Window.data() + have, wanted - have, FileName);
      if (got < 0) throw TUserError("Cannot open file " + FileName);
      if (got == 0) Fail("the file ends early, in " + Where());
      have += static_cast<size_t>(got);
    }
    Bytes = std::span<const uint8_t>(Window.data(), have);
  }
  std::span<const uint8_t> Bytes;  // the bytes in memory: the whole file, or the window's filled part
  size_t Pos = 0;                  // into Bytes
  uint64_t Start = 0;              // where Bytes starts in the file
  uint64_t Total = 0;              // the file's size
  std::string What;
  std::string FileName;  // of a file read through the window
  int Fd = -1;
  std::vector<uint8_t> Window;
  TPlace Place = TPlace::HotkeyCount;
  size_t Index = 0;
  int Layer = 0;
};

std::vector<THotkey> ReadHotkeys(TReader& r) {
  r.At(TReader::TPlace::HotkeyCount);
  const size_t count = r.Count(MinHotkeyBytes, "hotkey");
  std::vector<THotkey> hotkeys(count);
  for (size_t i = 0; i < count; ++i) {
    r.At(TReader::TPlace::Hotkey, i);
    THotkey& h = hotkeys[i];
    h.Key = static_cast<char>(r.Byte());
    h.Name = r.Text();
    h.FileName = r.Text();
    h.HotSpot = r.Int32();
    h.Length = r.Int32();
    h.Volume = r.Points("volume point");
    h.Pan = r.Points("pan point");
    h.VolumeOn = r.Byte();
    h.PanOn = r.Byte();
  }
  return hotkeys;
}

void ReadCell(TReader& r, TCell& cell) {
  if (r.Left() >= MinCellBytes) {
    r.Need(MinCellBytes);
    const uint8_t* p = r.Here();
    int32_t volumeCount, panCount;
    std::memcpy(&volumeCount, p + TCellAt::VolumeCount, 4);
    std::memcpy(&panCount, p + TCellAt::PanCount, 4);
    if (volumeCount == 0 && panCount == 0) {  // no points: the fixed 20 bytes
      static const uint8_t zero[MinCellBytes] = {};
      if (std::memcmp(p, zero, MinCellBytes) != 0) {  // a new row is all zero already
        cell.Key = static_cast<char>(p[TCellAt::Key]);
        std::memcpy(&cell.Hotkey, p + TCellAt::Hotkey, 4);
        std::memcpy(&cell.StartFrame, p + TCellAt::StartFrame, 4);
        cell.Busy = p[TCellAt::Busy];
        cell.VolumeOn = p[TCellAt::VolumeOn];
        cell.PanOn = p[TCellAt::PanOn];
      }
      r.Skip(MinCellBytes);
      return;
    }
  }
  cell.Key = static_cast<char>(r.Byte());
  cell.Hotkey = r.Int32();
  cell.StartFrame = r.Int32();
  cell.Busy = r.Byte();
  cell.Volume = r.Points("volume point");
  cell.Pan = r.Points("pan point");
  cell.VolumeOn = r.Byte();
  cell.PanOn = r.Byte();
}

std::string ByteCount(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The markers section, if the file goes on after its frame table; what a section does not account
// for, or anything after it, is refused rather than passed over, so that a save cannot drop it.
std::vector<TMarker> ReadMarkers(TReader& r) {
  std::vector<TMarker> markers;
  if (r.Left() == 0) return markers;
  r.At(TReader::TPlace::MarkersSection);
  const size_t tagBytes = static_cast<size_t>(std::min<uint64_t>(r.Left(), sizeof MarkersSectionTag));
  r.Need(tagBytes);
  if (std::memcmp(r.Here(), MarkersSectionTag, tagBytes) != 0)
    r.Fail("what follows its frame table (" + ByteCount(r.Left()) + ") is not a markers section");
  r.Need(sizeof MarkersSectionTag);
  r.Skip(sizeof MarkersSectionTag);
  const int32_t size = r.Int32();
  if (size < 4 || static_cast<uint64_t>(size) > r.Left())
    r.Fail("its markers section's size " + std::to_string(size) + " does not fit the " + ByteCount(r.Left()) +
           " after it");
  const uint64_t begin = r.Position();
  const size_t count = r.Count(MinMarkerBytes, "marker");
  markers.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    r.At(TReader::TPlace::Marker, i);
    TMarker m;
    m.Frame = r.Int32();
    if (m.Frame < 0) r.Fail("marker " + std::to_string(i + 1) + "'s frame " + std::to_string(m.Frame) + " is negative");
    if (!markers.empty() && m.Frame < markers.back().Frame)
      r.Fail("marker " + std::to_string(i + 1) + "'s frame " + std::to_string(m.Frame) +
             " comes before the frame of the marker before it, " + std::to_string(markers.back().Frame));
    const int32_t length = r.Int32();
    if (length < 0 || static_cast<uint64_t>(length) > r.Left())
      r.Fail("marker " + std::to_string(i + 1) + "'s name length " + std::to_string(length) +
             (length < 0 ? " is negative" : " needs more bytes than the file holds"));
    m.Name = r.Chars(static_cast<size_t>(length));
    markers.push_back(std::move(m));
  }
  r.At(TReader::TPlace::MarkersSection);
  const uint64_t used = r.Position() - begin;
  if (used != static_cast<uint64_t>(size))
    r.Fail("its markers section's size " + std::to_string(size) + " does not match its " + std::to_string(count) +
           (count == 1 ? " marker, which takes " : " markers, which take ") + ByteCount(used));
  if (r.Left() > 0)
    r.Fail("what follows its markers section (" + ByteCount(r.Left()) + ") is more than this version can read");
  return markers;
}

// The records of a project file in their order: the hotkeys, the clip path, the frame count, handed
// to frames(count) before any cell, then every cell, read by cell(frame, layer), then the markers.
// The one reading of a project that the editor's whole table and the renderer's start cells share.
template <class TFrames, class TReadCell>
void ReadProject(TReader& r, std::vector<THotkey>& hotkeys, std::string& aviPath, std::vector<TMarker>& markers,
                 TFrames&& frames, TReadCell&& cell) {
  hotkeys = ReadHotkeys(r);
  r.At(TReader::TPlace::AviPath);
  aviPath = r.Text();
  r.At(TReader::TPlace::FrameCount);
  const size_t count = r.Count(LayerCount * MinCellBytes, "frame");
  frames(count);
  for (size_t f = 0; f < count; ++f)
    for (int L = 0; L < LayerCount; ++L) {
      r.At(TReader::TPlace::Cell, f, L);
      cell(f, L);
    }
  markers = ReadMarkers(r);
}

TProjectStartCells ReadStartCells(TReader& r) {
  TProjectStartCells contents;
  ReadProject(r, contents.Hotkeys, contents.AviPath, contents.Markers,
              [&](size_t frames) { contents.FrameCount = static_cast<int32_t>(frames); },
              [&](size_t f, int L) {
                TCell cell;
                ReadCell(r, cell);
                if (cell.Key != 0)
                  contents.Starts.push_back({static_cast<int32_t>(f), static_cast<int32_t>(L), std::move(cell)});
              });
  return contents;
}

} // namespace

std::vector<uint8_t> HotkeySetFileBytes(const std::vector<THotkey>& hotkeys) {
  std::vector<uint8_t> bytes;
  TWriter w(bytes);
  WriteHotkeySet(hotkeys, w);
  return bytes;
}

std::vector<uint8_t> ProjectFileBytes(const TProject& project, const std::string& aviPath) {
  std::vector<uint8_t> bytes;
  TWriter w(bytes);
  WriteProject(project, aviPath, w);
  return bytes;
}

std::vector<THotkey> ParseHotkeySetFile(std::span<const uint8_t> bytes, const std::string& fileName) {
  TReader r(bytes, "hotkey set file " + fileName);
  return ReadHotkeys(r);
}

TProjectFileContents ParseProjectFile(std::span<const uint8_t> bytes, const std::string& fileName) {
  TReader r(bytes, "project file " + fileName);
  TProjectFileContents contents;
  ReadProject(r, contents.Hotkeys, contents.AviPath, contents.Markers,
              [&](size_t frames) { contents.Frames.resize(frames); },
              [&](size_t f, int L) { ReadCell(r, contents.Frames[f][L]); });
  return contents;
}

void SaveProjectFile(const std::string& fileName, const TProject& project, const std::string& aviPath) {
  CheckProjectTexts(project.Hotkeys, aviPath, project.Markers);
  WriteFileReplacing(fileName, [&](const TByteSink& sink) {
    TWriter w(sink);
    WriteProject(project, aviPath, w);
  });
}

namespace {

// An empty cell is all zero bytes (no letter, no run, no points: null lists); a cell that is not
// may still be empty where padding holds old bytes, and is then kept, which writes the same bytes.
// Read as words, so that the two hours of cells are looked through in a few milliseconds.
bool AllZeroBytes(const TCell& cell) {
  static_assert(sizeof(TCell) % sizeof(uint64_t) == 0);
  uint64_t words[sizeof(TCell) / sizeof(uint64_t)];
  std::memcpy(words, &cell, sizeof cell);
  uint64_t any = 0;
  for (const uint64_t word : words) any |= word;
  return any == 0;
}

} // namespace

TProjectRows TakeProjectRows(const TProject& project) {
  TProjectRows rows;
  rows.Hotkeys = project.Hotkeys;
  rows.FrameCount = project.FrameCount();
  rows.Markers = project.Markers;
  for (int32_t f = 0; f < project.FrameCount(); ++f) {
    const TFrameRow& row = project.Frames[static_cast<size_t>(f)];
    for (int32_t layer = 0; layer < LayerCount; ++layer)
      if (const TCell& cell = row[static_cast<size_t>(layer)]; !AllZeroBytes(cell)) rows.Cells.push_back({f, layer, cell});
  }
  return rows;
}

void SaveProjectFile(const std::string& fileName, const TProjectRows& project, const std::string& aviPath) {
  CheckProjectTexts(project.Hotkeys, aviPath, project.Markers);
  WriteFileReplacing(fileName, [&](const TByteSink& sink) {
    TWriter w(sink);
    WriteProject(project, aviPath, w);
  });
}

void SaveHotkeySetFile(const std::string& fileName, const std::vector<THotkey>& hotkeys) {
  CheckHotkeyTexts(hotkeys);
  WriteFileReplacing(fileName, [&](const TByteSink& sink) {
    TWriter w(sink);
    WriteHotkeySet(hotkeys, w);
  });
}

TProjectFileContents LoadProjectFile(const std::string& fileName) {
  return ParseProjectFile(ReadWholeFile(fileName).Span(), fileName);
}

TProjectStartCells LoadProjectStartCells(const std::string& fileName, size_t windowBytes) {
  uint64_t size = 0;
  const TFileDescriptor fd = OpenFileForReading(fileName, size);
  TReader r(fd.Get(), size, windowBytes, "project file " + fileName, fileName);
  return ReadStartCells(r);
}

std::vector<THotkey> LoadHotkeySetFile(const std::string& fileName) {
  return ParseHotkeySetFile(ReadWholeFile(fileName).Span(), fileName);
}

} // namespace korvane
