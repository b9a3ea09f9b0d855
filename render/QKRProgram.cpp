#include "render/QKRProgram.h"

#include <algorithm>
#include <iterator>

#include "render/QKRBilinearRow.h"
#include "render/QKRBlendCode.h"
#include "render/QKREmitter.h"
#include "render/QKRPairCode.h"
#include "render/QKRPixelCode.h"
#include "render/QKRTextureCode.h"

namespace {

int CountNodes(const TQKRNode* node) {
  if (!node)
    return 0;
  if (node->Kind != QKR_NODEKIND_BLEND)
    return 1;
  return 1 + CountNodes(node->First) + CountNodes(node->Second);
}

// Registers the whole run keeps (R14 and R15, which the frame saves): the
// row addresses of up to two textures whose row does not change along a
// span; when no texture has such a row, the U and V of the first texture
// instead, so that stepping them adds to registers, not to memory. None for
// the other slots.
struct TRunRows {
  TQKRReg Of[TQKRMachine::kSlotCount] = {};
  std::int32_t KeptCoordinates = -1;  // the slot whose U and V are in R14 and R15

  explicit TRunRows(const TQKRMachine& m) {
    const TQKRReg kept[] = {R14, R15};
    std::size_t next = 0;
    for (std::int32_t i = 0; i < m.UsedTextureSlotCount && next < std::size(kept); ++i) {
      const std::int32_t slot = m.UsedTextureSlots[i];
      if (HasRunRow(m.TextureSlots[slot]))
        Of[slot] = kept[next++];
    }
    if (next == 0 && m.UsedTextureSlotCount > 0)
      KeptCoordinates = m.UsedTextureSlots[0];
  }

  TQKRSlotRegs RegsOf(std::int32_t slot) const {
    if (slot == KeptCoordinates)
      return {{}, R14d, R15d};
    return {Of[slot], {}, {}};
  }
};

// RDI := Bits + Y * Pitch + X * bytes per pixel of the destination; the
// run's texture rows into their registers.
void EmitEntryCode(TQKREmitter& e, const TQKRMachine& m, const TRunRows& rows) {
  const TQKR_Surface& dest = *m.Dest;
  e.Movsxd(Rax, DwordPtr(&m.Y));
  EmitRowOffset(e, Rax, dest.Pitch, dest.PitchLog2);
  e.Movsxd(Rdx, DwordPtr(&m.X));
  e.Imul(Rdx, Rdx, dest.BitCount / 8);
  e.Mov(Rdi, QwordPtr(&dest.Bits));
  e.Add(Rdi, Rax);
  e.Add(Rdi, Rdx);
  for (std::int32_t slot = 0; slot < TQKRMachine::kSlotCount; ++slot)
    if (rows.Of[slot].Kind != TQKRRegKind::None)
      EmitRunRow(e, m.TextureSlots[slot], rows.Of[slot]);
  if (rows.KeptCoordinates >= 0) {
    e.Mov(R14d, DwordPtr(&m.TextureSlots[rows.KeptCoordinates].U));
    e.Mov(R15d, DwordPtr(&m.TextureSlots[rows.KeptCoordinates].V));
  }
}

// The return, which leaves kept coordinates in their slot as a run that
// steps them in memory would.
void EmitExitCode(TQKREmitter& e, const TQKRMachine& m, const TRunRows& rows) {
  if (rows.KeptCoordinates >= 0) {
    e.Mov(DwordPtr(&m.TextureSlots[rows.KeptCoordinates].U), R14d);
    e.Mov(DwordPtr(&m.TextureSlots[rows.KeptCoordinates].V), R15d);
  }
  e.Ret();
}

void EmitColorStep(TQKREmitter& e, const TQKRColorSlot& slot) {
  if (MMXSupported) {
    e.Movq(Mm0, QwordPtr(&slot.Color));
    e.Paddw(Mm0, QwordPtr(&slot.Step));
    e.Movq(QwordPtr(&slot.Color), Mm0);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    e.Mov(Ax, WordPtr(&slot.Step[k]));
    e.Add(WordPtr(&slot.Color[k]), Ax);
  }
}

// Steps everything that changes from pixel to pixel, then counts the pixel
// and leaves through exit after the last.
void EmitStepCode(TQKREmitter& e, const TQKRMachine& m, const TRunRows& rows, TQKRLabel exit) {
  if (m.CompiledDither)
    e.Inc(DwordPtr(&m.X));
  for (std::int32_t i = 0; i < m.UsedColorSlotCount; ++i)
    if (m.ColorSlots[m.UsedColorSlots[i]].Gouraud)
      EmitColorStep(e, m.ColorSlots[m.UsedColorSlots[i]]);
  for (std::int32_t i = 0; i < m.UsedTextureSlotCount; ++i)
    EmitTextureStep(e, m.TextureSlots[m.UsedTextureSlots[i]], rows.RegsOf(m.UsedTextureSlots[i]));
  const std::int32_t bytes = m.Dest->BitCount / 8;
  if (bytes == 1)
    e.Inc(Rdi);
  else
    e.Add(Rdi, bytes);
  e.Dec(Ecx);
  e.Jle(exit);
}

// The call frames of the System V ABI around the program (see Run): the
// registers the ABI asks a callee to keep pushed on entry, R12 and R13 made
// the bases of the program's data.
void EmitFrameEntry(TQKREmitter& e, const TQKRMachine& m) {
  for (TQKRReg r : {Rbx, Rbp, R12, R13, R14, R15})
    e.Push(r);
  e.Mov(R12, AddressOf(&m));
  e.Mov(R13, AddressOf(&QKRTables));
}

void EmitFrameExit(TQKREmitter& e) {
  for (TQKRReg r : {R15, R14, R13, R12, Rbp, Rbx})
    e.Pop(r);
  e.Ret();
}

// Run's frame: the count in EDI.
void EmitFrame(TQKREmitter& e, const TQKRMachine& m, TQKRLabel program) {
  EmitFrameEntry(e, m);
  e.Mov(Ecx, Edi);
  e.Call(program);
  EmitFrameExit(e);
}

// Whole rows of the pair code in one loop, when the count is a whole
// number of its steps (else on to general): the constants loaded once, and
// each row no more than its addresses and the pixels. The machine is left
// as the row-by-row loop leaves it.
void EmitWholeStepRows(TQKREmitter& e, TQKRMachine& m, const TQKRNode& root, const TRunRows& rows,
                       TQKRLabel general) {
  const bool blend = root.First->Kind == QKR_NODEKIND_TEXTURE;
  const std::int32_t s = blend ? PairedTextureSlot(root) : 0;
  TQKRTextureSlot& slot = m.TextureSlots[s];
  e.Test(Edi, PairedStepPixels(m, root) - 1);
  e.Jne(general);
  e.Mov(R11d, Edi);
  e.Mov(Eax, DwordPtr(&m.Rows.X));
  e.Mov(DwordPtr(&m.X), Eax);
  if (blend) {
    e.Mov(Eax, DwordPtr(&m.Rows.U[s]));
    e.Mov(DwordPtr(&slot.U), Eax);
    e.Mov(Eax, DwordPtr(&m.Rows.V[s]));
    e.Mov(DwordPtr(&slot.V), Eax);
  }
  EmitEntryCode(e, m, rows);
  // R9 just past the row's last pixel, RBP minus the count, R15D the rows
  // left, R10D the texture's V.
  e.Lea(R9, SizedPtr(0, Rdi, R11, m.Dest->BitCount == 16 ? 1 : 2));
  e.Mov(Ebp, R11d);
  e.Neg(Rbp);
  e.Mov(R15d, Esi);
  if (blend) {
    // The rows' texels end at the same place along each row.
    e.Mov(Ebx, DwordPtr(&slot.U));
    e.Shr(Ebx, 16);
    e.Add(Ebx, R11d);
    e.Shl(Ebx, 2);
    e.Mov(R10d, DwordPtr(&m.Rows.V[s]));
  }
  const TQKRReg texels = rows.Of[s];
  EmitPairedRows(
      e, m, root,
      [&] {
        if (blend) {
          EmitRunRow(e, slot, texels, R10d);
          e.Add(R10d, DwordPtr(&m.Rows.StepV[s]));
          e.Lea(R8, SizedPtr(0, texels, Rbx, 0));
        }
        e.Mov(Rdi, R9);
        e.Mov(Rdx, Rbp);
      },
      [&](TQKRLabel row) {
        e.Add(R9, m.Dest->Pitch);
        e.Dec(R15d);
        e.Jg(row);
      },
      [&] {
        // Y one below the last row, no rows left, the row positions moved
        // on, U a whole count of texels on.
        e.Mov(Eax, DwordPtr(&m.Rows.Left));
        e.Add(DwordPtr(&m.Y), Eax);
        e.Mov(DwordPtr(&m.Rows.Left), R15d);
        if (blend) {
          // the slot at the last row's V, where the row-by-row loop leaves it
          e.Mov(DwordPtr(&m.Rows.V[s]), R10d);
          e.Sub(R10d, DwordPtr(&m.Rows.StepV[s]));
          e.Mov(DwordPtr(&slot.V), R10d);
          e.Mov(Eax, R11d);
          e.Shl(Eax, 16);
          e.Add(DwordPtr(&slot.U), Eax);
        }
        EmitFrameExit(e);
      });
}

// Whether RunRows can take the tree's rows through EmitWholeStepRows.
bool HasPairedRows(const TQKRMachine& m, const TQKRNode& root, const TRunRows& rows) {
  if (root.Kind != QKR_NODEKIND_BLEND) return false;
  if (IsPairedFill(m, root)) return m.UsedTextureSlotCount == 0;
  return IsPairedBlend(m, root) && m.UsedTextureSlotCount == 1 &&
         rows.Of[PairedTextureSlot(root)].Kind != TQKRRegKind::None;
}

// The frame of RunRows: the count in EDI, the rows (at least 1) in ESI.
// Each row starts at the run's X and at the texture slots' row positions,
// which then move on by their row steps; Y grows by one.
void EmitRowsFrame(TQKREmitter& e, TQKRMachine& m, TQKRLabel program, const TRunRows* rows) {
  EmitFrameEntry(e, m);
  e.Mov(DwordPtr(&m.Rows.Count), Edi);
  e.Mov(DwordPtr(&m.Rows.Left), Esi);
  const TQKRLabel row = e.NewLabel();
  if (rows && HasPairedRows(m, *m.SimplifiedRoot, *rows)) EmitWholeStepRows(e, m, *m.SimplifiedRoot, *rows, row);
  e.Bind(row);
  e.Mov(Eax, DwordPtr(&m.Rows.X));
  e.Mov(DwordPtr(&m.X), Eax);
  for (std::int32_t i = 0; i < m.UsedTextureSlotCount; ++i) {
    const std::int32_t slot = m.UsedTextureSlots[i];
    e.Mov(Eax, DwordPtr(&m.Rows.U[slot]));
    e.Mov(DwordPtr(&m.TextureSlots[slot].U), Eax);
    e.Mov(Eax, DwordPtr(&m.Rows.V[slot]));
    e.Mov(DwordPtr(&m.TextureSlots[slot].V), Eax);
    e.Add(Eax, DwordPtr(&m.Rows.StepV[slot]));
    e.Mov(DwordPtr(&m.Rows.V[slot]), Eax);
  }
  e.Mov(Ecx, DwordPtr(&m.Rows.Count));
  e.Call(program);
  e.Inc(DwordPtr(&m.Y));
  e.Dec(DwordPtr(&m.Rows.Left));
  e.Jg(row);
  EmitFrameExit(e);
}

// The code of the tree's nodes, each into the next free result value.
class TNodeCode {
public:
  // skip: where a colour key leaves the pixel.
  TNodeCode(TQKREmitter& e, TQKRMachine& m, const TRunRows& rows, TQKRLabel skip) : E(e), M(m), Rows(rows), Skip(skip) {}

  // needs: the channels to compute, the node's own unless a texture
  // operand leaves those its surface lacks to the defaults.
  TQKRColor& Generate(TQKRNode& node) { return Generate(node, node.Needs); }

  TQKRColor& Generate(TQKRNode& node, std::uint8_t needs) {
    TQKRColor& result = M.Results[NextResult++];
    switch (node.Kind) {
    case QKR_NODEKIND_ZERO: EmitBlend(E, QKR_BLEND_ZERO, result, {}, {}, needs); break;
    case QKR_NODEKIND_COLOR: EmitBlend(E, QKR_BLEND_ONE1, result, {&M.ColorSlots[node.Slot].Color, 0}, {}, needs); break;
    case QKR_NODEKIND_CONSTANT: EmitBlend(E, QKR_BLEND_ONE1, result, {&node.Color, QKR_CHANNEL_ALL}, {}, needs); break;
    case QKR_NODEKIND_TEXTURE:
      EmitTextureSample(E, M, M.TextureSlots[node.Slot], result, needs, Skip, Rows.RegsOf(node.Slot));
      break;
    case QKR_NODEKIND_DEST:
      if (needs) {
        EmitDestRead(E, *M.Dest);
        EmitDecode(E, *M.Dest, result, QKRTables.ZeroColor, needs);
      }
      break;
    case QKR_NODEKIND_BLEND: {
      const TQKRBlendOperand first = Operand(node.First);
      const TQKRBlendOperand second = Operand(node.Second);
      EmitBlend(E, node.Op, result, first, second, needs);
      break;
    }
    }
    return result;
  }

private:
  // Zero, colour and constant operands are read where they are. A texture
  // operand's channels that its surface lacks are the slot's defaults,
  // put into its result value before its code is generated, which keeps
  // them there.
  TQKRBlendOperand Operand(TQKRNode* node) {
    if (!node)
      return {};
    switch (node->Kind) {
    case QKR_NODEKIND_ZERO: return {&QKRTables.ZeroColor, 0};
    case QKR_NODEKIND_COLOR: return {&M.ColorSlots[node->Slot].Color, 0};
    case QKR_NODEKIND_CONSTANT: return {&node->Color, QKR_CHANNEL_ALL};
    case QKR_NODEKIND_TEXTURE: {
      const TQKRTextureSlot& slot = M.TextureSlots[node->Slot];
      const std::uint8_t missing = std::uint8_t(node->Needs & ~slot.Needs);
      TQKRColor& result = M.Results[NextResult];
      for (int k = 0; k < 4; ++k)
        if (Has(missing, k))
          result[k] = slot.Defaults[k];
      Generate(*node, std::uint8_t(node->Needs & ~missing));
      return {&result, missing};
    }
    default: return {&Generate(*node), 0};
    }
  }

  TQKREmitter& E;
  TQKRMachine& M;
  const TRunRows& Rows;
  TQKRLabel Skip;
  int NextResult = 0;
};

bool IsRawCopy(const TQKRMachine& m, const TQKRNode& root) {
  if (root.Kind != QKR_NODEKIND_TEXTURE || m.CompiledDither)
    return false;
  const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
  return slot.Filter == QKR_TEXTUREFILTER_NEAREST && qkrSameSurfaceFormat(*m.Dest, *slot.Surface);
}

bool IsFlatFill(const TQKRMachine& m, const TQKRNode& root) {
  return root.Kind == QKR_NODEKIND_COLOR && !m.ColorSlots[root.Slot].Gouraud && !m.CompiledDither &&
         (m.Dest->BitCount == 16 || m.Dest->BitCount == 32);
}

// The pixel code: the root's value stored into the destination pixel; a
// texture of the destination's own format copied texel by texel.
void EmitPixelCode(TQKREmitter& e, TQKRMachine& m, TQKRNode& root, const TRunRows& rows, TQKRLabel skip) {
  if (root.Kind == QKR_NODEKIND_COLOR) {
    EmitStore(e, m, m.ColorSlots[root.Slot].Color, root.Needs);
  } else if (IsRawCopy(m, root)) {
    const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
    EmitTexelFetch(e, slot, rows.RegsOf(root.Slot));
    EmitColorKeyTest(e, slot, skip);
  } else {
    TNodeCode nodes(e, m, rows, skip);
    EmitStore(e, m, nodes.Generate(root), root.Needs);
  }
  EmitRawWrite(e, *m.Dest);
}

// The program of a flat colour: the encoded colour stored into every pixel
// of the span by a repeated string store, 16-bit pixels two at a time from
// an address that is a multiple of 4.
void EmitFlatFill(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root) {
  EmitEntryCode(e, m, TRunRows(m));
  EmitEncode(e, *m.Dest, m.ColorSlots[root.Slot].Color, root.Needs);
  if (m.Dest->BitCount == 16) {
    const TQKRLabel pairs = e.NewLabel(), done = e.NewLabel();
    e.Mov(Edx, Eax);
    e.Shl(Edx, 16);
    e.Or(Eax, Edx);
    e.Test(Edi, 2);
    e.Je(pairs);
    e.Mov(WordPtr(Rdi), Ax);
    e.Add(Rdi, 2);
    e.Dec(Ecx);
    e.Je(done);
    e.Bind(pairs);
    e.Mov(Edx, Ecx);
    e.Shr(Ecx, 1);
    e.RepStos(4);
    e.Test(Edx, 1);
    e.Je(done);
    e.Mov(WordPtr(Rdi), Ax);
    e.Bind(done);
  } else {
    e.RepStos(4);
  }
  e.Ret();
}

// A raw copy whose texels follow one another in memory along the span: a
// nearest texture of the destination's own format and depth, not tiled and
// not keyed, one texel a pixel along one row.
bool IsTexelRun(const TQKRMachine& m, const TQKRNode& root) {
  if (!IsRawCopy(m, root))
    return false;
  const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
  const std::int32_t bits = m.Dest->BitCount;
  return slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP && !slot.ColorKeyEnable && slot.FixedSteps &&
         slot.StepU == 0x10000 && slot.StepV == 0 && slot.Surface->BitCount == bits &&
         (bits == 8 || bits == 16 || bits == 32);
}

// The program of a texel run: U stepped by the whole span at once, then the
// texels moved by a repeated string move, a pixel at a time.
void EmitTexelRun(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root) {
  const TRunRows rows(m);
  const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
  const std::uint8_t bytes = std::uint8_t(m.Dest->BitCount / 8);
  EmitEntryCode(e, m, rows);
  e.Mov(Eax, DwordPtr(&slot.U));
  e.Shr(Eax, 16);
  e.Lea(Rsi, SizedPtr(0, rows.Of[root.Slot], Rax, bytes == 4 ? 2 : bytes == 2 ? 1 : 0));
  e.Mov(Eax, Ecx);
  e.Shl(Eax, 16);
  e.Add(DwordPtr(&slot.U), Eax);
  e.RepMovs(bytes);
  e.Ret();
}

}  // namespace

int SpanProgramResultCount(const TQKRNode& root) { return CountNodes(&root); }

// The general program: the loop's exit, the step code, the pixel code, the
// jump back to the step code, then the entry code that starts at the first
// pixel (through the pair code or the bilinear row where one applies). The
// frame that a run calls comes last.
bool GenerateSpanProgram(TQKRMachine& m, TQKRSpanProgram& program) {
  TQKRNode& root = *m.SimplifiedRoot;
  // Entries left by earlier programs would leak their fraction bytes into
  // whole-word reads, so the entries this program can use start cleared.
  std::fill_n(m.Results, SpanProgramResultCount(root), TQKRColor{});
  try {
    TQKREmitter e;
    e.AddBase(&m, sizeof m, R12);
    e.AddBase(&QKRTables, sizeof QKRTables, R13);
    const TQKRLabel entry = e.NewLabel(), start = e.NewLabel();
    const TRunRows rows(m);
    bool general = false;  // the general program, whose rows may take the pair code's loop
    if (IsFlatFill(m, root)) {
      e.Bind(entry);
      EmitFlatFill(e, m, root);
    } else if (IsTexelRun(m, root)) {
      e.Bind(entry);
      EmitTexelRun(e, m, root);
    } else {
      const TQKRLabel exit = e.NewLabel(), step = e.NewLabel(), pixel = e.NewLabel();
      general = true;
      e.Bind(exit);
      EmitExitCode(e, m, rows);
      e.Bind(step);
      EmitStepCode(e, m, rows, exit);
      e.Bind(pixel);
      EmitPixelCode(e, m, root, rows, step);
      e.Jmp(step);
      e.Bind(entry);
      EmitEntryCode(e, m, rows);
      if (IsPairedBlend(m, root) && rows.Of[PairedTextureSlot(root)].Kind != TQKRRegKind::None)
        EmitPairedBlend(e, m, root, rows.Of[PairedTextureSlot(root)], pixel);
      else if (IsSteppedPairedBlend(m, root) && (rows.KeptCoordinates == PairedTextureSlot(root) ||
                                                 rows.Of[PairedTextureSlot(root)].Kind != TQKRRegKind::None))
        EmitSteppedPairedBlend(e, m, root, rows.RegsOf(PairedTextureSlot(root)), pixel, exit);
      else if (IsPairedFill(m, root))
        EmitPairedFill(e, m, root, pixel);
      else if (IsBilinearRow(m, root) && rows.KeptCoordinates == root.Slot)
        EmitBilinearRow(e, m, root, rows.RegsOf(root.Slot), pixel, exit);
      else
        e.Jmp(pixel);
    }
    e.Bind(start);
    EmitFrame(e, m, entry);
    const TQKRLabel rowsStart = e.NewLabel();
    e.Bind(rowsStart);
    EmitRowsFrame(e, m, entry, general ? &rows : nullptr);
    program.Code = e.Finish(TQKRMachine::kProgramBytesLimit);
    program.Entry = e.LabelOffset(start);
    program.RowsEntry = e.LabelOffset(rowsStart);
    program.UsesMMX = e.UsedMMX();
    return true;
  } catch (const EQKREmitterError&) {
    return false;
  }
}
