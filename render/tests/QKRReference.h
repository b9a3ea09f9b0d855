#pragma once
// The reference evaluator: what the raster machine's generated code must do
// to every pixel, written one pixel at a time in plain C++ so that tests can
// compare a span the machine drew with the one computed here.
//
//   TQKRReference reference(*machine, root, TQKRForm::MMX, referenceDest);
//   machine->Compile(root);
//   machine->Run(count);
//   reference.Run(count);  // referenceDest now holds what machine->Dest must
//   hold
//
// Choices made where the machine's behaviour is open (each is marked with
// "Choice:" where it is made):
// - a bilinear neighbour past the last column or row of a no-clip texture
//   repeats the edge texel, so nothing outside the texture is read;
// - row addresses are exact: row times Pitch, for any pitch;
// - a computed colour stored into an indexed destination becomes the index
//   of the nearest palette entry (undithered), alpha by the index-alpha bits;
// - an index field wider than 8 bits reads the palette entry of its low byte;
// - a decal-alpha blend that needs only some of red, green and blue copies
//   the needed words of the first operand.

#include <cstdint>
#include <deque>
#include <vector>

#include "render/QKRMachine.h"

namespace qkref {

// Which form of the code the machine generated (it follows MMXSupported).
enum class TQKRForm : std::uint8_t { Plain, MMX };

// Channels of a surface record: bit 0 red, 1 green, 2 blue, 3 alpha.
std::uint8_t Channels(const TQKR_Surface& surface);

// Raw pixels of 8, 16, 24 or 32 bits; other depths read 0 and write nothing.
std::uint32_t ReadPixel(const TQKR_Surface& surface, std::int32_t x, std::int32_t y);
void WritePixel(const TQKR_Surface& surface, std::int32_t x, std::int32_t y, std::uint32_t value);

std::uint8_t ExtractChannel(const TQKR_Channel& channel, std::uint32_t pixel);
std::uint32_t PlaceChannel(const TQKR_Channel& channel, std::uint8_t value);

// Decodes the channels of `mask` from `pixel` into `color`: only the integer
// byte of a decoded word is written; a channel the surface lacks takes the
// whole word of `defaults`.
void Decode(const TQKR_Surface& surface, std::uint32_t pixel, std::uint8_t mask, const TQKRColor& defaults,
            TQKRColor& color);

// The raw destination value of the integer bytes of `color` in `mask`.
std::uint32_t Encode(const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask);
// The ordered-dither bit for a discarded fraction of `quarters` (0 to 3) at (x,
// y).
std::uint8_t DitherBit(std::uint32_t quarters, std::int32_t x, std::int32_t y);
std::uint32_t EncodeDithered(const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask, std::int32_t x,
                             std::int32_t y);
// The index of the palette entry nearest to the colour's red, green, blue.
std::uint32_t NearestPaletteIndex(const TQKR_Surface& dest, const TQKRColor& color);

// The raw texel at 16.16 coordinates under the address mode, zero-extended.
std::uint32_t TexelAt(const TQKR_Surface& texture, std::uint32_t col, std::uint32_t row);
std::uint32_t FetchTexel(const TQKR_Surface& texture, TQKR_TextureAddress address, std::int32_t u, std::int32_t v);
// True when the slot's colour key skips `texel`. With the key on, a 32-bit
// texture without alpha loses the texel's top byte, as the machine's test does.
bool IsKeyed(const TQKRTextureSlot& slot, std::uint32_t& texel);

// Samples the slot's texture at its U, V into `result` with `mask`; false
// when the colour key skips the pixel. Only integer bytes are written.
bool SampleNearest(const TQKRTextureSlot& slot, std::uint8_t mask, TQKRColor& result);
bool SampleBilinear(const TQKRTextureSlot& slot, std::uint8_t mask, TQKRColor& result);

// One blend operation into `result`, writing the bytes the given form writes.
void Blend(TQKR_Blend op, TQKRForm form, const TQKRColor& first, const TQKRColor& second, std::uint8_t needs,
           TQKRColor& result);

// A whole tree over copies of the machine's slots, Dither, X and Y, drawing
// into `dest` (a record of the machine's destination format over memory of
// the test's own). Take it before Compile: it simplifies its own copy of the
// tree.
class TQKRReference {
 public:
  TQKRReference(const TQKRMachine& machine, const TQKRNode* root, TQKRForm form, const TQKR_Surface& dest);
  // Draws `count` pixels from (X, Y) to the right, stepping as a run does.
  void Run(std::int32_t count);

  TQKRColorSlot ColorSlots[TQKRMachine::kSlotCount];
  TQKRTextureSlot TextureSlots[TQKRMachine::kSlotCount];
  std::int32_t X, Y;

 private:
  struct TNode {
    TQKR_NodeKind Kind;
    std::uint8_t Needs;
    std::int32_t Slot;
    TQKRColor Color;
    TQKR_Blend Op;
    int First, Second;  // -1: none
  };

  int CopyTree(const TQKRNode* node, std::vector<const TQKRNode*>& seen);
  void Simplify(int& ref);
  void MarkSlots(int ref);
  bool IsRawCopy() const;
  void DrawPixel();
  void Step();
  // The node's value for this pixel; nil when the colour key skips the pixel.
  const TQKRColor* NodeValue(int ref, std::uint8_t needs, bool operand);
  const TQKRColor* Operand(int ref);
  TQKRColor& TakeResult();
  void Store(const TQKRColor& color, std::uint8_t mask);

  TQKRForm Form;
  const TQKR_Surface& Dest;
  bool Dither;
  std::vector<TNode> Nodes;
  int Root = -1;
  std::uint8_t ColorNeeds[TQKRMachine::kSlotCount] = {};
  std::uint8_t TextureNeeds[TQKRMachine::kSlotCount] = {};
  // Result values persist from pixel to pixel, as the machine's do: bytes a
  // node never writes keep what they first held.
  std::deque<TQKRColor> Results;
  std::deque<bool> DefaultsSet;
  std::size_t NextResult = 0;
  std::int32_t PixelX = 0;
};

}  // namespace qkref
