#pragma once
// The raster machine: a caller describes what one destination pixel becomes
// as a tree of nodes (colours, constants, texture samples, the destination
// and blends of two nodes); the machine simplifies the tree, works out the
// channels each node must deliver and generates a span loop of x86-64 code
// that a run executes once per horizontal span.
//
//   TQKRMachine* m = RenderMachine();
//   m->Reset();
//   m->Dest = &dest;
//   m->TextureSlots[0].Surface = &texture;
//   TQKRNode* tex = m->CreateTextureNode(0);
//   m->Compile(m->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, tex, m->CreateNode(QKR_NODEKIND_DEST)));
//   m->X = x; m->Y = y; m->Run(count);
//
// Nothing is raised: a tree the machine cannot take (no node left in the
// pool, an invalid node, code that would not fit) is refused by Compile,
// which then leaves no program, and Run does nothing.
//
// Compiled programs are kept: Compile reduces the simplified tree, the
// surfaces' formats and every setting the code depends on to a key, and a
// tree whose key was compiled before reuses that program. The surfaces'
// pixel addresses and palettes are not part of it: the program reads them
// from the machine's copies of the records, which every Compile refreshes.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Objects.h"
#include "render/QKRExecMemory.h"
#include "render/QKRSurface.h"

enum TQKR_Blend : std::uint8_t {
  QKR_BLEND_ZERO = 0,
  QKR_BLEND_ONE1 = 1,
  QKR_BLEND_ONE2 = 2,
  QKR_BLEND_ONE1_ADD_ONE2 = 3,
  QKR_BLEND_ONE1_SUB_ONE2 = 4,
  QKR_BLEND_ONE2_SUB_ONE1 = 5,
  QKR_BLEND_ONE1_MUL_ONE2 = 6,
  QKR_BLEND_SRCALPHA1 = 7,
  QKR_BLEND_SRCALPHA1_ADD_ONE2 = 8,
  QKR_BLEND_ONE2_SUB_SRCALPHA1 = 9,
  QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2 = 10,
  QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2 = 11,
  QKR_BLEND_DECALALPHA = 12,
  QKR_BLEND_MODULATE = 13,
  QKR_BLEND_ADD = 14,
};

enum TQKR_NodeKind : std::uint8_t {
  QKR_NODEKIND_ZERO = 0,
  QKR_NODEKIND_COLOR = 1,
  QKR_NODEKIND_CONSTANT = 2,
  QKR_NODEKIND_TEXTURE = 3,
  QKR_NODEKIND_DEST = 4,
  QKR_NODEKIND_BLEND = 5,
};

enum TQKR_TextureFilter : std::uint8_t { QKR_TEXTUREFILTER_NEAREST = 0, QKR_TEXTUREFILTER_LINEAR = 1 };
enum TQKR_TextureAddress : std::uint8_t { QKR_TEXTUREADDRESS_TILE = 0, QKR_TEXTUREADDRESS_DONOTCLIP = 1 };

// Channel masks: bit 0 red, 1 green, 2 blue, 3 alpha.
inline constexpr std::uint8_t QKR_CHANNEL_RED = 1, QKR_CHANNEL_GREEN = 2, QKR_CHANNEL_BLUE = 4,
                              QKR_CHANNEL_ALPHA = 8, QKR_CHANNEL_RGB = 7, QKR_CHANNEL_ALL = 15;

// A colour value: red, green, blue, alpha words in 8.8 fixed point (the
// channel's integer value in the high byte).
using TQKRColor = std::array<std::uint16_t, 4>;

// The channels a surface record has.
std::uint8_t qkrSurfaceChannels(const TQKR_Surface& surface) noexcept;

struct TQKRNode {
  TQKR_NodeKind Kind;
  std::uint8_t Needs;  // written by Compile
  union {
    std::int32_t Slot;  // colour and texture nodes
    TQKRColor Color;    // constant nodes
    struct {
      TQKR_Blend Op;
      TQKRNode* First;
      TQKRNode* Second;  // nil once simplification detaches it
    };
  };
};

struct TQKRColorSlot {
  bool Used;
  alignas(8) TQKRColor Color;
  std::array<std::int16_t, 4> Step;  // added to Color after every pixel when Gouraud is on
  bool Gouraud;
  std::uint8_t Needs;
};

struct TQKRTextureSlot {
  bool Used;
  const TQKR_Surface* Surface;
  // 16.16 texel coordinates and their steps; each pair lies together so
  // that one packed add steps both.
  std::int32_t U, V;
  std::int32_t StepU, StepV;
  bool FixedSteps;  // the steps are constants in the code
  TQKR_TextureFilter Filter;
  bool ColorKeyEnable;
  std::uint32_t ColorKey;
  std::uint8_t Needs;  // only channels its surface has
  TQKR_TextureAddress Address;
  TQKRColor Defaults;  // for the channels the surface lacks
};

// Unit-wide data the generated code reads.
struct TQKRTables {
  std::uint8_t AddTable[512];  // min(i, 255): a + b saturated is AddTable[a + b]
  std::uint8_t SubTable[511];  // max(i - 255, 0): a - b saturated is SubTable[255 + a - b]
  // The ordered dither: entry 4 * f + (x & 1) * 2 + (y & 1) is 1 where a
  // channel whose discarded fraction is f quarters rounds up at (x, y).
  std::uint8_t DitherMatrix[16];
  alignas(8) TQKRColor ZeroColor;
};
extern TQKRTables QKRTables;
void qkrFillTables() noexcept;

// The processor executes MMX instructions; set by the unit's start. Tests
// clear it to generate the plain integer forms.
extern bool MMXSupported;
bool qkrDetectMMX() noexcept;
// The processor executes SSE2 instructions (every x86-64 one does); set by
// the unit's start. The blends that take several pixels at a time then
// take four in place of two. Tests clear it to generate the MMX forms.
extern bool SSE2Supported;
bool qkrDetectSSE2() noexcept;
// The processor (and the system, which keeps its registers) executes AVX2
// instructions; set by the unit's start. Blends of pixels along a row then
// take eight at a time. Tests clear it to generate the SSE2 forms.
extern bool AVX2Supported;
bool qkrDetectAVX2() noexcept;

class TQKRMachine : public TObject {
  QK_CLASS(TQKRMachine, TObject)
public:
  static constexpr int kNodePoolSize = 128;
  static constexpr int kSlotCount = 8;
  static constexpr int kResultCount = 256;
  // The most code one node can take (a bilinear texture with four decodes
  // and the filter is the largest), and the loop around them.
  static constexpr std::size_t kNodeCodeBytes = 2048;
  static constexpr std::size_t kProgramFrameBytes = 4096;
  static constexpr std::size_t kProgramBytesLimit = kNodePoolSize * kNodeCodeBytes + kProgramFrameBytes;
  // Programs kept; the one used longest ago makes room for a new one.
  static constexpr std::size_t kKeptPrograms = 64;

  TQKRMachine();

  void Reset();
  // Nil when the pool has no node left; Compile refuses a tree holding nil.
  TQKRNode* CreateNode(TQKR_NodeKind kind);
  TQKRNode* CreateColorNode(std::int32_t slot);
  TQKRNode* CreateConstantNode(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  TQKRNode* CreateTextureNode(std::int32_t slot);
  TQKRNode* CreateBlendNode(TQKR_Blend op, TQKRNode* first, TQKRNode* second);
  // False, with no program, when the tree is refused.
  bool Compile(TQKRNode* root);
  // Takes the last Compile's program again for the records Dest and the
  // texture slots name now, when each has the format of the record it was
  // compiled for (its pixel address and palette may differ) and the
  // processor forms and dither are unchanged; it then refreshes the
  // machine's copies of the records as Compile does. False, leaving
  // everything as it was, otherwise. The caller vouches that the tree and
  // the slots' settings are those compiled: Generation tells it.
  bool CompileAgain();
  // Taken anew by every Reset, Compile and ClearPrograms from a count all
  // machines share: a caller that compiled a tree and finds the number
  // unchanged knows this machine still holds that tree, its settings and
  // its program, also when the shared machine was freed and made again.
  std::uint64_t Generation = 0;
  void Run(std::int32_t count);
  // Runs `rows` spans of count pixels, one below the other from X and Y:
  // each starts at X, its texture slots at Rows.U and Rows.V, after which
  // every Rows.V grows by its Rows.StepV; Y ends one below the last row.
  // The colour slots are not reset from row to row.
  void RunRows(std::int32_t count, std::int32_t rows);

  void* EntryPoint = nullptr;
  void* RowsEntryPoint = nullptr;
  bool Compiled = false;
  std::int32_t NodeCount = 0;
  TQKRNode Nodes[kNodePoolSize] = {};
  bool UsesMMX = false;
  struct {
    std::int32_t U, V;
    TQKRColor Texels[4];  // T00, T10, T01, T11
  } FilterScratch = {};
  TQKRColor Results[kResultCount] = {};
  const TQKR_Surface* Dest = nullptr;
  TQKRColorSlot ColorSlots[kSlotCount] = {};
  std::int32_t UsedColorSlots[kSlotCount] = {};
  std::int32_t UsedColorSlotCount = 0;
  TQKRTextureSlot TextureSlots[kSlotCount] = {};
  std::int32_t UsedTextureSlots[kSlotCount] = {};
  std::int32_t UsedTextureSlotCount = 0;
  bool Dither = false;
  std::int32_t X = 0, Y = 0;
  // What RunRows starts each row from (its frame's own fields beside).
  struct {
    std::int32_t U[kSlotCount], V[kSlotCount], StepV[kSlotCount];
    std::int32_t X, Count, Left;
  } Rows = {};
  bool CompiledDither = false;

  // The root as simplification left it, for the generator; nil before Compile.
  TQKRNode* SimplifiedRoot = nullptr;

  // The records the program reads while it runs: Compile copies Dest and
  // the surfaces of the tree's texture slots here (the generator sees only
  // these), so that a kept program draws into whatever memory the current
  // records describe.
  TQKR_Surface DestRecord = {};
  TQKR_Surface TextureRecords[kSlotCount] = {};

  // The code of the current program (nil when there is none), and how many
  // programs are kept.
  const std::uint8_t* ProgramCode() const;
  std::size_t KeptProgramCount() const { return FPrograms.size(); }
  // Forgets every kept program (the current one too).
  void ClearPrograms();

  // What Compile reduces a tree and its settings to: room for the largest
  // tree the pool can hold.
  struct TKey {
    std::size_t Length = 0;
    std::uint8_t Bytes[kNodePoolSize * 160 + 512 + 32];  // and a hash block's padding
  };

protected:
  ~TQKRMachine() override;

private:
  struct TProgram;
  std::vector<std::unique_ptr<TProgram>> FPrograms;
  TProgram* FCurrent = nullptr;
  std::uint64_t FUseClock = 0;
  TKey FKey;
  std::uint8_t FForms = 0;  // the processor forms and dither compiled for

  void NextGeneration();
  std::uint8_t Forms() const;
  bool SameTextureFormats(const TQKRNode* node) const;
  void CopyRecords(const TQKRNode* root);
  void MakeKey(const TQKRNode* root);
  bool UseKeptProgram(std::uint64_t hash, std::int32_t results);
  bool MakeProgram(std::uint64_t hash, std::int32_t results);

  TQKRNode* CreateSlotNode(TQKR_NodeKind kind, std::int32_t slot);
  bool IsValidTree(const TQKRNode* root) const;
  void Simplify(TQKRNode*& node);
  void MarkSlots(const TQKRNode* node);
  void ListUsedSlots();
};

// The shared machine, made on the first call and freed when the unit ends.
TQKRMachine* RenderMachine();
void FreeRenderMachine();
