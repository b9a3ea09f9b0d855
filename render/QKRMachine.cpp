#include "render/QKRMachine.h"

#include <cpuid.h>

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "render/QKRProgram.h"

TQKRTables QKRTables = {};
bool MMXSupported = false;
bool SSE2Supported = false;
bool AVX2Supported = false;

namespace {

// An operand's needs are the node's ANDed with Mask, ORed with Forced.
struct TNeedsRule {
  std::uint8_t Mask, Forced;
  bool operator==(const TNeedsRule&) const = default;
};
constexpr TNeedsRule kNone{0, 0}, kAll{15, 0}, kRGBAndAlpha{7, 8}, kRGB{7, 0}, kAlphaOnly{0, 8};

// By operation: the first and the second operand's rule.
constexpr TNeedsRule kOperandNeeds[15][2] = {
    {kNone, kNone},               {kAll, kNone},         {kNone, kAll},         {kAll, kAll},
    {kAll, kAll},                 {kAll, kAll},          {kAll, kAll},          {kRGBAndAlpha, kNone},
    {kRGBAndAlpha, kAll},         {kRGBAndAlpha, kAll},  {kRGBAndAlpha, kAll},  {kRGBAndAlpha, kAll},
    {kRGB, kAlphaOnly},           {kRGBAndAlpha, kRGBAndAlpha},                 {kAll, kAll},
};

std::uint8_t OperandNeeds(std::uint8_t needs, const TNeedsRule& rule) {
  return std::uint8_t((needs & rule.Mask) | rule.Forced);
}

bool IsZero(const TQKRNode* node) { return node->Kind == QKR_NODEKIND_ZERO; }

}  // namespace

std::uint8_t qkrSurfaceChannels(const TQKR_Surface& s) noexcept {
  if (s.ColorType == QKR_COLORTYPE_INDEXED)
    return std::uint8_t((s.IndexChannel.Mask ? QKR_CHANNEL_RGB : 0) | (s.IndexAlphaChannel.Mask ? QKR_CHANNEL_ALPHA : 0));
  return std::uint8_t((s.RedChannel.Mask ? QKR_CHANNEL_RED : 0) | (s.GreenChannel.Mask ? QKR_CHANNEL_GREEN : 0) |
                      (s.BlueChannel.Mask ? QKR_CHANNEL_BLUE : 0) | (s.AlphaChannel.Mask ? QKR_CHANNEL_ALPHA : 0));
}

void qkrFillTables() noexcept {
  for (int i = 0; i < 512; ++i)
    QKRTables.AddTable[i] = std::uint8_t(std::min(i, 255));
  for (int i = 0; i < 511; ++i)
    QKRTables.SubTable[i] = std::uint8_t(std::max(i - 255, 0));
  // A fraction of f quarters rounds up at f of the four positions.
  constexpr std::uint8_t dither[16] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0};
  std::copy(std::begin(dither), std::end(dither), QKRTables.DitherMatrix);
}

// The feature bits CPUID's leaf 1 reports in EDX; 0 without the leaf.
// Every x86-64 processor has CPUID, so the EFLAGS ID-flag probe that older
// processors needed is left to __get_cpuid_max, which answers 0 without it.
static unsigned Leaf1Features() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 1 || !__get_cpuid(1, &a, &b, &c, &d))
    return 0;
  return d;
}

bool qkrDetectMMX() noexcept { return (Leaf1Features() >> 23) & 1; }
bool qkrDetectSSE2() noexcept { return (Leaf1Features() >> 26) & 1; }

// The compiler's check asks the processor and the system's saved state.
bool qkrDetectAVX2() noexcept { return __builtin_cpu_supports("avx2"); }

// A kept program: its code, the key it was made for, and the result values
// and filter scratch as generating left them, which its code relies on
// where it does not write them itself.
struct TQKRMachine::TProgram {
  std::uint64_t Hash = 0;
  std::vector<std::uint8_t> Key;
  TQKRSpanProgram Span;
  std::vector<TQKRColor> Results;
  decltype(TQKRMachine::FilterScratch) FilterScratch = {};
  std::uint64_t LastUse = 0;
};

TQKRMachine::TQKRMachine() = default;
TQKRMachine::~TQKRMachine() = default;

const std::uint8_t* TQKRMachine::ProgramCode() const { return FCurrent ? FCurrent->Span.Code->Base() : nullptr; }

void TQKRMachine::ClearPrograms() {
  NextGeneration();
  FCurrent = nullptr;
  EntryPoint = RowsEntryPoint = nullptr;
  FPrograms.clear();
}

void TQKRMachine::Reset() {
  NextGeneration();
  EntryPoint = nullptr;
  RowsEntryPoint = nullptr;
  FCurrent = nullptr;
  Compiled = false;
  NodeCount = 0;
  Dest = nullptr;
  UsesMMX = false;
  UsedColorSlotCount = 0;
  UsedTextureSlotCount = 0;
  std::fill(std::begin(ColorSlots), std::end(ColorSlots), TQKRColorSlot{});
  std::fill(std::begin(TextureSlots), std::end(TextureSlots), TQKRTextureSlot{});
  Dither = false;
  X = Y = 0;
  CompiledDither = false;
  SimplifiedRoot = nullptr;
}

TQKRNode* TQKRMachine::CreateNode(TQKR_NodeKind kind) {
  if (NodeCount >= kNodePoolSize)
    return nullptr;
  TQKRNode* node = &Nodes[NodeCount++];
  *node = TQKRNode{};
  node->Kind = kind;
  return node;
}

TQKRNode* TQKRMachine::CreateSlotNode(TQKR_NodeKind kind, std::int32_t slot) {
  TQKRNode* node = CreateNode(kind);
  if (node)
    node->Slot = slot;
  return node;
}

TQKRNode* TQKRMachine::CreateColorNode(std::int32_t slot) { return CreateSlotNode(QKR_NODEKIND_COLOR, slot); }

TQKRNode* TQKRMachine::CreateConstantNode(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  TQKRNode* node = CreateNode(QKR_NODEKIND_CONSTANT);
  if (node)
    node->Color = {std::uint16_t(r << 8), std::uint16_t(g << 8), std::uint16_t(b << 8), std::uint16_t(a << 8)};
  return node;
}

TQKRNode* TQKRMachine::CreateTextureNode(std::int32_t slot) { return CreateSlotNode(QKR_NODEKIND_TEXTURE, slot); }

TQKRNode* TQKRMachine::CreateBlendNode(TQKR_Blend op, TQKRNode* first, TQKRNode* second) {
  TQKRNode* node = CreateNode(QKR_NODEKIND_BLEND);
  if (node) {
    node->Op = op;
    node->First = first;
    node->Second = second;
  }
  return node;
}

// A tree is taken when every node is one of this machine's, of a known
// kind, with a slot number in range (a texture slot with a surface), and
// every blend has a valid operation and two operands made before it, each
// reached once (so no cycle and no node shared between two parents).
bool TQKRMachine::IsValidTree(const TQKRNode* root) const {
  std::bitset<kNodePoolSize> seen;
  auto valid = [&](auto& self, const TQKRNode* node, const TQKRNode* parent) -> bool {
    if (!node || node < Nodes || node >= Nodes + NodeCount || (parent && node >= parent) || seen[node - Nodes])
      return false;
    seen[node - Nodes] = true;
    switch (node->Kind) {
    case QKR_NODEKIND_ZERO:
    case QKR_NODEKIND_CONSTANT:
    case QKR_NODEKIND_DEST: return true;
    case QKR_NODEKIND_COLOR: return node->Slot >= 0 && node->Slot < kSlotCount;
    case QKR_NODEKIND_TEXTURE: return node->Slot >= 0 && node->Slot < kSlotCount && TextureSlots[node->Slot].Surface;
    case QKR_NODEKIND_BLEND:
      return node->Op <= QKR_BLEND_ADD && self(self, node->First, node) && self(self, node->Second, node);
    }
    return false;
  };
  return valid(valid, root, nullptr);
}

void TQKRMachine::Simplify(TQKRNode*& node) {
  if (node->Kind != QKR_NODEKIND_BLEND)
    return;
  const TNeedsRule* rules = kOperandNeeds[node->Op];
  node->First->Needs = OperandNeeds(node->Needs, rules[0]);
  node->Second->Needs = OperandNeeds(node->Needs, rules[1]);
  Simplify(node->First);
  Simplify(node->Second);

  auto replaceBy = [&node](TQKRNode* operand) {
    operand->Needs = node->Needs;
    node = operand;
  };
  switch (node->Op) {
  case QKR_BLEND_ZERO: node->Kind = QKR_NODEKIND_ZERO; return;
  case QKR_BLEND_ONE1: replaceBy(node->First); return;
  case QKR_BLEND_ONE2: replaceBy(node->Second); return;
  case QKR_BLEND_ONE1_ADD_ONE2:
    if (IsZero(node->Second))
      return replaceBy(node->First);
    if (IsZero(node->First))
      return replaceBy(node->Second);
    return;
  case QKR_BLEND_ONE1_SUB_ONE2:
    if (IsZero(node->Second))
      return replaceBy(node->First);
    return;  // 0 - x is left to the blend code, which yields 0
  default:
    if (rules[1] == kNone)
      node->Second = nullptr;
  }
}

void TQKRMachine::MarkSlots(const TQKRNode* node) {
  switch (node->Kind) {
  case QKR_NODEKIND_COLOR: {
    TQKRColorSlot& slot = ColorSlots[node->Slot];
    slot.Needs |= node->Needs;
    slot.Used = slot.Needs != 0;
    break;
  }
  case QKR_NODEKIND_TEXTURE: {
    TQKRTextureSlot& slot = TextureSlots[node->Slot];
    slot.Needs |= node->Needs & (slot.Surface ? qkrSurfaceChannels(*slot.Surface) : 0);
    slot.Used = slot.Needs != 0;
    break;
  }
  case QKR_NODEKIND_BLEND:
    if (node->First)
      MarkSlots(node->First);
    if (node->Second)
      MarkSlots(node->Second);
    break;
  default: break;
  }
}

void TQKRMachine::ListUsedSlots() {
  UsedColorSlotCount = UsedTextureSlotCount = 0;
  for (std::int32_t i = 0; i < kSlotCount; ++i) {
    if (ColorSlots[i].Used)
      UsedColorSlots[UsedColorSlotCount++] = i;
    if (TextureSlots[i].Used)
      UsedTextureSlots[UsedTextureSlotCount++] = i;
  }
}

namespace {

// The bytes of a record that its program's code depends on: all but the
// pixel address and the palette's entries, which the program reads from
// the machine's copy as it runs.
constexpr std::size_t kRecordHead = offsetof(TQKR_Surface, RedChannel);
constexpr std::size_t kRecordChannels = 4 * sizeof(TQKR_Channel);

// A record's format, which a program's code depends on: every byte up to
// the end of the channels but the pixel address.
constexpr std::size_t kBitsAt = offsetof(TQKR_Surface, Bits);
constexpr std::size_t kAfterBits = kBitsAt + sizeof(TQKR_Surface::Bits);
constexpr std::size_t kFormatEnd = kRecordHead + kRecordChannels;

// Compared a 64-bit word at a time, without the calls two memcmp make.
static_assert(kBitsAt % 8 == 0 && kFormatEnd % 8 == 0);
bool SameFormat(const TQKR_Surface& a, const TQKR_Surface& b) {
  const auto* x = reinterpret_cast<const std::uint8_t*>(&a);
  const auto* y = reinterpret_cast<const std::uint8_t*>(&b);
  std::uint64_t differ = 0;
  const auto compare = [&](std::size_t at) {
    std::uint64_t u, v;
    std::memcpy(&u, x + at, 8);
    std::memcpy(&v, y + at, 8);
    differ |= u ^ v;
  };
#pragma GCC unroll 16
  for (std::size_t at = 0; at < kBitsAt; at += 8) compare(at);
#pragma GCC unroll 16
  for (std::size_t at = kAfterBits; at < kFormatEnd; at += 8) compare(at);
  return differ == 0;
}

// The bytes of a record its program reads: an RGB record's in one copy of
// a constant size (a variable one is a string move, slow to start).
void CopyRecord(TQKR_Surface& to, const TQKR_Surface& from) {
  if (from.ColorType == QKR_COLORTYPE_INDEXED)
    std::memcpy(&to, &from, kRecordHead + 2 * sizeof(TQKR_Channel) + sizeof from.Palette);
  else
    std::memcpy(&to, &from, kFormatEnd);
}

// A key's bytes, made anew by every Compile into storage that stays.
class TKeyWriter {
public:
  explicit TKeyWriter(TQKRMachine::TKey& key) : FKey(key) { FKey.Length = 0; }
  void Bytes(const void* from, std::size_t size) {
    // a tree far beyond the pool; the hash pads the key to 32 bytes
    if (FKey.Length + size > sizeof FKey.Bytes - 32) throw std::length_error("key");
    std::memcpy(FKey.Bytes + FKey.Length, from, size);
    FKey.Length += size;
  }
  template <class T> void operator()(const T& value) { Bytes(&value, sizeof value); }
  // A record's format: the bytes SameFormat compares.
  void Record(const TQKR_Surface& s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
    Bytes(bytes, kBitsAt);
    Bytes(bytes + kAfterBits, kFormatEnd - kAfterBits);
  }

private:
  TQKRMachine::TKey& FKey;
};

// Four independent lanes of eight bytes, over the key zero-padded to a
// whole number of 32-byte blocks (the key's storage has room for them).
std::uint64_t HashOf(TQKRMachine::TKey& key) {
  const std::size_t blocks = (key.Length + 31) / 32;
  std::memset(key.Bytes + key.Length, 0, blocks * 32 - key.Length);
  std::uint64_t a = key.Length, b = 1, c = 2, d = 3;
  constexpr std::uint64_t k = 0xFF51AFD7ED558CCDull;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t w[4];
    std::memcpy(w, key.Bytes + 32 * i, sizeof w);
    a = (a ^ w[0]) * k, b = (b ^ w[1]) * k, c = (c ^ w[2]) * k, d = (d ^ w[3]) * k;
  }
  std::uint64_t hash = 0;
  for (std::uint64_t lane : {a, b, c, d}) hash = (hash ^ lane ^ lane >> 29) * 0x9E3779B97F4A7C15ull;
  return hash;
}

}  // namespace

void TQKRMachine::NextGeneration() {
  static std::uint64_t generations = 0;
  Generation = ++generations;
}

std::uint8_t TQKRMachine::Forms() const {
  return std::uint8_t(MMXSupported | Dither << 1 | SSE2Supported << 2 | AVX2Supported << 3);
}

bool TQKRMachine::SameTextureFormats(const TQKRNode* node) const {
  if (node->Kind == QKR_NODEKIND_TEXTURE) {
    const TQKR_Surface* s = TextureSlots[node->Slot].Surface;
    return s && SameFormat(*s, TextureRecords[node->Slot]);
  }
  if (node->Kind != QKR_NODEKIND_BLEND) return true;
  return SameTextureFormats(node->First) && (!node->Second || SameTextureFormats(node->Second));
}

void TQKRMachine::CopyRecords(const TQKRNode* node) {
  if (node->Kind == QKR_NODEKIND_TEXTURE) {
    const TQKR_Surface& s = *TextureSlots[node->Slot].Surface;
    CopyRecord(TextureRecords[node->Slot], s);
  } else if (node->Kind == QKR_NODEKIND_BLEND) {
    CopyRecords(node->First);
    if (node->Second) CopyRecords(node->Second);
  }
}

// Everything the generator reads: the processor forms, the dither, the
// destination's format, and the tree node by node (its place in the pool,
// which the code addresses, and what the node's code depends on).
void TQKRMachine::MakeKey(const TQKRNode* root) {
  TKeyWriter key(FKey);
  key(FForms);
  key.Record(DestRecord);
  auto node = [&](auto& self, const TQKRNode* n) -> void {
    key(std::array<std::uint8_t, 3>{std::uint8_t(n - Nodes), n->Kind, n->Needs});
    switch (n->Kind) {
    case QKR_NODEKIND_COLOR: {
      const TQKRColorSlot& slot = ColorSlots[n->Slot];
      key(std::array<std::uint8_t, 3>{std::uint8_t(n->Slot), std::uint8_t(slot.Gouraud | slot.Used << 1), slot.Needs});
      break;
    }
    case QKR_NODEKIND_CONSTANT: key(n->Color); break;
    case QKR_NODEKIND_TEXTURE: {
      const TQKRTextureSlot& slot = TextureSlots[n->Slot];
      key(std::array<std::uint8_t, 5>{std::uint8_t(n->Slot),
                                      std::uint8_t(slot.Used | slot.FixedSteps << 1 | slot.ColorKeyEnable << 2),
                                      slot.Needs, slot.Filter, slot.Address});
      key(slot.Defaults);
      if (slot.FixedSteps) key(std::array<std::int32_t, 2>{slot.StepU, slot.StepV});
      if (slot.ColorKeyEnable) key(slot.ColorKey);
      key.Record(TextureRecords[n->Slot]);
      break;
    }
    case QKR_NODEKIND_BLEND:
      key(n->Op);
      self(self, n->First);
      if (n->Second) self(self, n->Second);
      else key(std::uint8_t(0xFF));
      break;
    default: break;
    }
  };
  node(node, root);
  // The slots the step code moves (a slot stays used until Reset, also
  // when the tree no longer names it).
  for (std::int32_t i = 0; i < UsedColorSlotCount; ++i)
    key(std::uint8_t(UsedColorSlots[i] | ColorSlots[UsedColorSlots[i]].Gouraud << 4));
  for (std::int32_t i = 0; i < UsedTextureSlotCount; ++i) {
    const TQKRTextureSlot& slot = TextureSlots[UsedTextureSlots[i]];
    key(std::array<std::uint8_t, 4>{std::uint8_t(UsedTextureSlots[i] | slot.FixedSteps << 4), slot.Needs, slot.Filter,
                                    slot.Address});
    key(std::array<std::int32_t, 2>{slot.StepU, slot.StepV});
  }
}

bool TQKRMachine::UseKeptProgram(std::uint64_t hash, std::int32_t results) {
  for (const std::unique_ptr<TProgram>& p : FPrograms) {
    if (p->Hash != hash || p->Key.size() != FKey.Length || std::memcmp(p->Key.data(), FKey.Bytes, FKey.Length) != 0)
      continue;
    std::copy_n(p->Results.data(), results, Results);
    FilterScratch = p->FilterScratch;
    FCurrent = p.get();
    return true;
  }
  return false;
}

bool TQKRMachine::MakeProgram(std::uint64_t hash, std::int32_t results) {
  auto program = std::make_unique<TProgram>();
  // The generator sees the machine's copies of the records.
  const TQKR_Surface* callerDest = Dest;
  const TQKR_Surface* callerSurfaces[kSlotCount];
  for (std::int32_t i = 0; i < kSlotCount; ++i) {
    callerSurfaces[i] = TextureSlots[i].Surface;
    if (TextureSlots[i].Surface) TextureSlots[i].Surface = &TextureRecords[i];
  }
  Dest = &DestRecord;
  const bool made = GenerateSpanProgram(*this, program->Span);
  Dest = callerDest;
  for (std::int32_t i = 0; i < kSlotCount; ++i) TextureSlots[i].Surface = callerSurfaces[i];
  if (!made || !program->Span.Code || !program->Span.Code->Base()) return false;
  program->Hash = hash;
  program->Key.assign(FKey.Bytes, FKey.Bytes + FKey.Length);
  program->Results.assign(Results, Results + results);
  program->FilterScratch = FilterScratch;
  if (FPrograms.size() >= kKeptPrograms) {
    auto oldest = std::min_element(FPrograms.begin(), FPrograms.end(),
                                   [](const auto& a, const auto& b) { return a->LastUse < b->LastUse; });
    FPrograms.erase(oldest);
  }
  FCurrent = program.get();
  FPrograms.push_back(std::move(program));
  return true;
}

bool TQKRMachine::Compile(TQKRNode* root) {
  NextGeneration();
  EntryPoint = nullptr;
  RowsEntryPoint = nullptr;
  SimplifiedRoot = nullptr;
  FCurrent = nullptr;
  if (!Dest || !IsValidTree(root))
    return false;
  root->Needs = qkrSurfaceChannels(*Dest);
  Simplify(root);
  SimplifiedRoot = root;
  MarkSlots(root);
  ListUsedSlots();
  CompiledDither = Dither;
  FForms = Forms();
  CopyRecord(DestRecord, *Dest);
  CopyRecords(root);
  try {
    MakeKey(root);
  } catch (const std::length_error&) {
    return false;
  }
  const std::uint64_t hash = HashOf(FKey);
  const std::int32_t results = SpanProgramResultCount(*root);
  if (!UseKeptProgram(hash, results) && !MakeProgram(hash, results))
    return false;
  FCurrent->LastUse = ++FUseClock;
  EntryPoint = FCurrent->Span.Code->Base() + FCurrent->Span.Entry;
  RowsEntryPoint = FCurrent->Span.Code->Base() + FCurrent->Span.RowsEntry;
  UsesMMX = FCurrent->Span.UsesMMX;
  Compiled = true;
  return true;
}

bool TQKRMachine::CompileAgain() {
  if (!Compiled || !FCurrent || !Dest || !SimplifiedRoot || Forms() != FForms || !SameFormat(*Dest, DestRecord) ||
      !SameTextureFormats(SimplifiedRoot))
    return false;
  CopyRecord(DestRecord, *Dest);
  CopyRecords(SimplifiedRoot);
  return true;
}

// The generated code is called as void(std::int32_t count) under the System
// V x86-64 ABI, which replaces the 32-bit register conventions: the count
// arrives in EDI and the frame moves it to ECX; RDI then holds the
// destination address. The frame saves the registers the ABI asks a callee
// to keep (RBX, RBP, R12 to R15) and loads R12 with the machine's address and
// R13 with the unit tables', through which every "absolute" operand is
// reached. Run executes EMMS afterwards when the program used MMX.
void TQKRMachine::Run(std::int32_t count) {
  if (count < 1 || !EntryPoint)
    return;
  reinterpret_cast<void (*)(std::int32_t)>(EntryPoint)(count);
  if (UsesMMX)
    asm volatile("emms");
}

void TQKRMachine::RunRows(std::int32_t count, std::int32_t rows) {
  if (count < 1 || rows < 1 || !RowsEntryPoint)
    return;
  Rows.X = X;
  reinterpret_cast<void (*)(std::int32_t, std::int32_t)>(RowsEntryPoint)(count, rows);
  if (UsesMMX)
    asm volatile("emms");
}

namespace {
TQKRMachine* SharedMachine = nullptr;
}

TQKRMachine* RenderMachine() {
  if (!SharedMachine)
    SharedMachine = New<TQKRMachine>();
  return SharedMachine;
}

void FreeRenderMachine() { FreeAndNil(SharedMachine); }
