/*
 * Builds expression trees on the shared span machine, compiles them for a destination surface, and
 * checks both what compiling leaves in the nodes and slots and what the generated code does when
 * it runs. The first group reads the simplified root, the needed channels and the used slot lists;
 * the parameterised group runs programs and follows the stepped values in both integer forms. The
 * last group draws through the rectangle copies and fills, which keep programs between drawings,
 * and compares each picture with one made after ClearPrograms(). The machine and the processor
 * flags are global state, so fixtures reset the machine first and tests that switch a flag put it
 * back.
 */
#include "render/QKRMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/QKRBlend2D.h"

#include "render/QKRender.h"
#include "render/tests/QKRCodeTest.h"

namespace {

// The three surfaces describe the same 8 by 8 pixels, with a pitch of 16 bytes for 8 pixels of 2
// bytes. A program that both reads a texture and writes Dest565 therefore reads memory it is
// drawing into, so tests on this fixture check trees and stepped values, not pictures.
class QKRMachineTest : public ::testing::Test {
protected:
  // Members are initialised in the order they are declared, so the unit scope is entered before
  // RenderMachine() is called and is left only after M is gone. Keep it above M.
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  std::uint16_t Pixels[64] = {};
  TQKR_Surface Dest565{}, TextureRGB{}, TextureRGBA{};

  // The reset has to come first: the machine is shared with the tests that ran before, and the
  // destination and slot surfaces are set on the clean state. Dest565 has no alpha mask, so a root
  // compiled for it needs 7, while slots 0 and 1 can deliver 15.
  void SetUp() override {
    M->Reset();
    qkrMakeRGBSurface(Dest565, 8, 8, 16, Pixels, 16, 0xF800, 0x07E0, 0x001F, 0);
    qkrMakeRGBSurface(TextureRGB, 8, 8, 16, Pixels, 16, 0xF800, 0x07E0, 0x001F, 0);
    qkrMakeRGBSurface(TextureRGBA, 8, 8, 16, Pixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    M->Dest = &Dest565;
    M->TextureSlots[0].Surface = &TextureRGBA;
    M->TextureSlots[1].Surface = &TextureRGBA;
  }
};

// The channel set is a bit mask in which the three colours together make 7 and alpha adds 8. An
// indexed surface has its colours from the palette, so it reports 7 whatever its index mask, and
// 15 once an index-alpha mask such as 0x80 is given.
TEST_F(QKRMachineTest, SurfaceChannels) {
  TQKR_Surface indexed{};
  qkrMakeIndexedSurface(indexed, 1, 1, 8, Pixels, 1, 0xFF, 0);
  EXPECT_EQ(qkrSurfaceChannels(indexed), 7);
  qkrMakeIndexedSurface(indexed, 1, 1, 8, Pixels, 1, 0x7F, 0x80);
  EXPECT_EQ(qkrSurfaceChannels(indexed), 15);
  EXPECT_EQ(qkrSurfaceChannels(Dest565), 7);
  EXPECT_EQ(qkrSurfaceChannels(TextureRGBA), 15);
}

TEST_F(QKRMachineTest, SaturationTables) {
  struct {
    int A, B, Sum, Difference;
  } cases[] = {{200, 100, 255, 100}, {100, 200, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}, {17, 3, 20, 14}};
  // AddTable is indexed by the plain sum: 200 + 100 reads entry 300, which holds 255. SubTable is
  // shifted by 255 so that a negative difference still gives a valid index: 100 - 200 reads entry
  // 155, which holds 0.
  for (const auto& c : cases) {
    EXPECT_EQ(QKRTables.AddTable[c.A + c.B], c.Sum);
    EXPECT_EQ(QKRTables.SubTable[255 + c.A - c.B], c.Difference);
  }
}

// Simplification: what the root becomes and which slots are marked.
TEST_F(QKRMachineTest, OneOfTextureAndDestinationIsTheTextureAlone) {
  // The operation passes its first operand through unchanged, so the blend node is dropped and the
  // texture node itself becomes the root. It then carries the root's needs, 7 for a destination
  // without alpha.
  TQKRNode* tex = M->CreateTextureNode(0);
  ASSERT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_ONE1, tex, M->CreateNode(QKR_NODEKIND_DEST))));
  EXPECT_EQ(M->SimplifiedRoot, tex);
  EXPECT_EQ(tex->Needs, 7);
  EXPECT_TRUE(M->Compiled);
}

TEST_F(QKRMachineTest, AddAndSubtractOfZero) {
  struct {
    TQKR_Blend Op;
    bool ZeroFirst;
    bool TextureAlone;
  } cases[] = {{QKR_BLEND_ONE1_ADD_ONE2, true, true},
               {QKR_BLEND_ONE1_ADD_ONE2, false, true},
               {QKR_BLEND_ONE1_SUB_ONE2, false, true},
               {QKR_BLEND_ONE1_SUB_ONE2, true, false}};
  // Adding zero on either side, or subtracting it, leaves the texture, so the blend disappears.
  // Zero minus the texture is not the texture, so there the blend has to stay as the root; the
  // texture's slot is marked with 7 in both outcomes.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Op) * 10 + c.ZeroFirst);
    M->Reset();
    M->Dest = &Dest565;
    M->TextureSlots[0].Surface = &TextureRGBA;
    TQKRNode* zero = M->CreateNode(QKR_NODEKIND_ZERO);
    TQKRNode* tex = M->CreateTextureNode(0);
    TQKRNode* blend = c.ZeroFirst ? M->CreateBlendNode(c.Op, zero, tex) : M->CreateBlendNode(c.Op, tex, zero);
    ASSERT_TRUE(M->Compile(blend));
    EXPECT_EQ(M->SimplifiedRoot, c.TextureAlone ? tex : blend);
    EXPECT_EQ(M->SimplifiedRoot->Needs, 7);
    EXPECT_EQ(M->TextureSlots[0].Needs, 7);
  }
}

// The root pointer stays the same, but compiling rewrites the node's kind in place to a zero node.
// Its operands are then never visited, which is why neither slot is marked used although both are
// still named in the tree as built.
TEST_F(QKRMachineTest, ZeroBlendMarksNeitherOperand) {
  M->ColorSlots[2].Color = {1, 2, 3, 4};
  TQKRNode* blend = M->CreateBlendNode(QKR_BLEND_ZERO, M->CreateTextureNode(0), M->CreateColorNode(2));
  ASSERT_TRUE(M->Compile(blend));
  EXPECT_EQ(M->SimplifiedRoot, blend);
  EXPECT_EQ(blend->Kind, QKR_NODEKIND_ZERO);
  EXPECT_EQ(blend->Needs, 7);
  EXPECT_FALSE(M->TextureSlots[0].Used);
  EXPECT_FALSE(M->ColorSlots[2].Used);
  EXPECT_EQ(M->UsedColorSlotCount + M->UsedTextureSlotCount, 0);
}

// Over a 5-6-5 destination the alpha mix asks the texture for its alpha too.
TEST_F(QKRMachineTest, NeedsPerChannelOverA565Destination) {
  TQKRNode* tex = M->CreateTextureNode(0);
  TQKRNode* dest = M->CreateNode(QKR_NODEKIND_DEST);
  ASSERT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, tex, dest)));
  EXPECT_EQ(tex->Needs, 15);
  EXPECT_EQ(dest->Needs, 7);
  EXPECT_EQ(M->TextureSlots[0].Needs, 15);
}

// The operand rules of every operation, with a root that needs red and alpha.
TEST_F(QKRMachineTest, OperandNeedsByOperation) {
  TQKR_Surface dest{};
  qkrMakeRGBSurface(dest, 8, 8, 32, Pixels, 32, 0xFF0000, 0, 0, 0xFF000000u);  // red and alpha: 9
  // One row per operation, indexed by its enum value: the channels asked of the first and of the
  // second operand. With a root need of 9, {9, 0} means the second operand is not asked for
  // anything, and {1, 8} splits the need, colour from the first operand and alpha from the second.
  // A new or reordered operation needs its row here.
  const std::uint8_t expected[15][2] = {{0, 0}, {9, 0}, {0, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 0},
                                        {9, 9}, {9, 9}, {9, 9}, {9, 9}, {1, 8}, {9, 9}, {9, 9}};
  for (int op = 0; op < 15; ++op) {
    SCOPED_TRACE(op);
    M->Reset();
    M->Dest = &dest;
    // Colour slots are used because they record the need just as the operation asks for it; a
    // texture slot's need would also be cut down to the channels its surface has.
    TQKRNode* first = M->CreateColorNode(0);
    TQKRNode* second = M->CreateColorNode(1);
    ASSERT_TRUE(M->Compile(M->CreateBlendNode(TQKR_Blend(op), first, second)));
    EXPECT_EQ(M->ColorSlots[0].Needs, expected[op][0]);
    EXPECT_EQ(M->ColorSlots[1].Needs, expected[op][1]);
  }
}

// The node keeps what the operation asked for, 15, while the slot keeps only what the surface can
// deliver: 15 & 7 = 7. Code that wants to know whether alpha is really fetched has to look at the
// slot, not at the node.
TEST_F(QKRMachineTest, TextureWithoutAlphaIsNotAskedForIt) {
  M->TextureSlots[3].Surface = &TextureRGB;
  TQKRNode* tex = M->CreateTextureNode(3);
  ASSERT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, tex, M->CreateNode(QKR_NODEKIND_DEST))));
  EXPECT_EQ(tex->Needs, 15);
  EXPECT_EQ(M->TextureSlots[3].Needs, 7);
}

// Compiling sets the second operand's link to null before slots are marked, so texture slot 1
// stays unused even though it has a surface. The caller's tree is changed by this: after Compile()
// the blend no longer leads to that node.
TEST_F(QKRMachineTest, SourceAlphaDetachesItsSecondOperand) {
  TQKRNode* blend = M->CreateBlendNode(QKR_BLEND_SRCALPHA1, M->CreateTextureNode(0), M->CreateTextureNode(1));
  ASSERT_TRUE(M->Compile(blend));
  EXPECT_EQ(blend->Second, nullptr);
  EXPECT_TRUE(M->TextureSlots[0].Used);
  EXPECT_FALSE(M->TextureSlots[1].Used);
  ASSERT_EQ(M->UsedTextureSlotCount, 1);
  EXPECT_EQ(M->UsedTextureSlots[0], 0);
}

// The tree reaches texture slot 5 before slot 1 and colour slot 6 before slot 2, so lists filled
// in the order of the walk would come out the other way round.
TEST_F(QKRMachineTest, UsedSlotsAreListedInAscendingOrder) {
  for (int s : {5, 1})
    M->TextureSlots[s].Surface = &TextureRGBA;
  TQKRNode* a = M->CreateBlendNode(QKR_BLEND_ONE1_ADD_ONE2, M->CreateTextureNode(5), M->CreateColorNode(6));
  TQKRNode* b = M->CreateBlendNode(QKR_BLEND_ONE1_MUL_ONE2, M->CreateColorNode(2), M->CreateTextureNode(1));
  ASSERT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_ADD, a, b)));
  ASSERT_EQ(M->UsedColorSlotCount, 2);
  EXPECT_EQ(M->UsedColorSlots[0], 2);
  EXPECT_EQ(M->UsedColorSlots[1], 6);
  ASSERT_EQ(M->UsedTextureSlotCount, 2);
  EXPECT_EQ(M->UsedTextureSlots[0], 1);
  EXPECT_EQ(M->UsedTextureSlots[1], 5);
}

// A tree the machine cannot take leaves no program.
TEST_F(QKRMachineTest, InvalidTreesAndAFullPoolAreRefused) {
  // Once the pool is full, both creating calls return null, even for a blend whose operands are
  // valid nodes, and NodeCount stays at the pool size instead of counting the failed attempts.
  for (int i = 0; i < TQKRMachine::kNodePoolSize; ++i)
    ASSERT_NE(M->CreateNode(QKR_NODEKIND_ZERO), nullptr);
  EXPECT_EQ(M->CreateNode(QKR_NODEKIND_ZERO), nullptr);
  EXPECT_EQ(M->CreateBlendNode(QKR_BLEND_ONE1, &M->Nodes[0], &M->Nodes[1]), nullptr);
  EXPECT_EQ(M->NodeCount, TQKRMachine::kNodePoolSize);

  // Each case starts from a reset machine with a destination, so a refusal comes from the tree
  // that build() makes. The destination is set before build() runs, which lets the last case take
  // it away again. A refusal must also leave Compiled false and EntryPoint null, so no earlier
  // program can be run by mistake.
  auto refused = [&](auto build) {
    M->Reset();
    M->Dest = &Dest565;
    TQKRNode* root = build();
    return !M->Compile(root) && !M->Compiled && M->EntryPoint == nullptr;
  };
  EXPECT_TRUE(refused([&] { return M->CreateBlendNode(QKR_BLEND_ONE1, M->CreateColorNode(0), nullptr); }));
  EXPECT_TRUE(refused([&] { return M->CreateBlendNode(TQKR_Blend(15), M->CreateColorNode(0), M->CreateColorNode(1)); }));
  EXPECT_TRUE(refused([&] { return M->CreateColorNode(8); }));
  EXPECT_TRUE(refused([&] { return M->CreateTextureNode(-1); }));
  // A node may hang under one parent only. Here the same node is both operands, which would make
  // it two places in the tree with a single set of needs.
  EXPECT_TRUE(refused([&] {
    TQKRNode* shared = M->CreateColorNode(0);
    return M->CreateBlendNode(QKR_BLEND_ADD, shared, shared);
  }));
  EXPECT_TRUE(refused([&] {
    TQKRNode* blend = M->CreateBlendNode(QKR_BLEND_ADD, M->CreateColorNode(0), M->CreateColorNode(1));
    blend->First = blend;  // a cycle
    return blend;
  }));
  // This node lives on the stack, not in the machine's Nodes pool, and such a root is refused
  // whatever it holds.
  TQKRNode outside{};
  EXPECT_TRUE(refused([&] { return &outside; }));
  EXPECT_TRUE(refused([&] {
    M->Dest = nullptr;
    return M->CreateColorNode(0);
  }));
}

// Runs step every interpolant; both the MMX and the plain integer forms are
// checked.
class QKRMachineRunTest : public QKRMachineTest, public ::testing::WithParamInterface<bool> {
protected:
  // The base SetUp() prepares the machine, then the flag selects the form before any test
  // compiles. On a processor without MMX both parameters give the plain form, which is why tests
  // compare with MMXSupported and not with GetParam().
  void SetUp() override {
    QKRMachineTest::SetUp();
    Saved = MMXSupported;
    MMXSupported = GetParam() && Saved;
  }
  void TearDown() override { MMXSupported = Saved; }
  bool Saved = false;
};

TEST_P(QKRMachineRunTest, RunStepsEveryInterpolantCountTimes) {
  TQKRColorSlot& color = M->ColorSlots[1];
  // Channels are 16-bit and wrap rather than saturate. After 5 steps red is 0x1000 - 5 * 0x0100 =
  // 0x0B00, blue is 0xFFF0 + 5 * 0x0020 = 0x10090, kept as 0x0090, and alpha is 5 * 3 = 15. The
  // carry out of blue must not reach alpha.
  color.Color = {0x1000, 0x2000, 0xFFF0, 0};
  color.Step = {-0x0100, 0, 0x0020, 3};
  color.Gouraud = true;
  TQKRTextureSlot& fixed = M->TextureSlots[0];
  // With fixed steps the values of StepU and StepV at Compile() become part of the program, so
  // they have to be set before it. The other texture slot gets its steps only after Compile(),
  // which works because they are read at each run.
  fixed.FixedSteps = true;
  fixed.StepU = 0x8000;
  fixed.StepV = 0;
  TQKRTextureSlot& read = M->TextureSlots[1];
  // Dithering depends on the pixel position, so a dithered program moves X along: from 3 to 8
  // after five pixels.
  M->Dither = true;
  TQKRNode* blend = M->CreateBlendNode(QKR_BLEND_MODULATE, M->CreateColorNode(1),
                                       M->CreateBlendNode(QKR_BLEND_ADD, M->CreateTextureNode(0), M->CreateTextureNode(1)));
  ASSERT_TRUE(M->Compile(blend));
  EXPECT_EQ(M->UsesMMX, MMXSupported);

  M->X = 3;
  read.StepU = -0x10000;
  read.StepV = 0x20000;
  M->Run(5);
  EXPECT_EQ(color.Color, (TQKRColor{0x0B00, 0x2000, 0x0090, 15}));  // blue wraps; red alone falls
  EXPECT_EQ(fixed.U, 5 * 0x8000);
  EXPECT_EQ(fixed.V, 0);
  EXPECT_EQ(read.U, -5 * 0x10000);
  EXPECT_EQ(read.V, 5 * 0x20000);
  EXPECT_EQ(M->X, 8);

  // Both steps change after compiling. The slot that reads its step moves by the new 1, while the
  // fixed one still moves by 0x8000 and reaches 6 * 0x8000, ignoring the 7.
  read.StepU = 1;  // read per run; fixed steps are not
  fixed.StepU = 7;
  M->Run(1);
  EXPECT_EQ(read.U, -5 * 0x10000 + 1);
  EXPECT_EQ(fixed.U, 6 * 0x8000);
  EXPECT_EQ(M->X, 9);
}

TEST_P(QKRMachineRunTest, RunOfNoPixelsOrWithoutProgramDoesNothing) {
  M->ColorSlots[0].Gouraud = true;
  M->ColorSlots[0].Step = {1, 1, 1, 1};
  M->Run(3);  // nothing compiled
  EXPECT_EQ(M->ColorSlots[0].Color, (TQKRColor{}));
  ASSERT_TRUE(M->Compile(M->CreateColorNode(0)));
  for (int count : {0, -5})
    M->Run(count);
  EXPECT_EQ(M->ColorSlots[0].Color, (TQKRColor{}));
  M->Run(1);
  EXPECT_EQ(M->ColorSlots[0].Color, (TQKRColor{1, 1, 1, 1}));
  // Reset() drops the program, so Run(4) steps nothing, and it also clears the colour slot: the
  // colour was {1, 1, 1, 1} just before and is all zero afterwards.
  M->Reset();
  M->Run(4);
  EXPECT_EQ(M->ColorSlots[0].Color, (TQKRColor{}));
}

// The step code as the instructions name it, and no MMX in the plain form.
TEST_P(QKRMachineRunTest, StepCodeInstructions) {
  M->ColorSlots[0].Gouraud = true;
  ASSERT_TRUE(M->Compile(M->CreateColorNode(0)));
  const std::string code = Disassemble(M->ProgramCode(), 160);
  // The MMX form loads the four 16-bit channels as one quadword and adds them with paddw, which
  // wraps within each word. The plain form adds to each word in memory, with the same wrapping,
  // and must not touch an MMX register at all.
  if (MMXSupported) {
    EXPECT_NE(code.find("movq   mm0,QWORD PTR [r12+"), std::string::npos) << code;
    EXPECT_NE(code.find("paddw  mm0,QWORD PTR [r12+"), std::string::npos) << code;
  } else {
    EXPECT_EQ(code.find("mm0"), std::string::npos) << code;
    EXPECT_NE(code.find("add    WORD PTR [r12+"), std::string::npos) << code;
    EXPECT_FALSE(M->UsesMMX);
  }
  // The code begins with the return instruction, and the pixel loop leaves by jumping back to it
  // at offset 0. The loop moves rdi on by 2 because a 5-6-5 pixel has two bytes, then counts ecx
  // down and stops once it is no longer positive.
  EXPECT_EQ(code.substr(0, 4), "ret\n");
  EXPECT_NE(code.find("add    rdi,0x2\ndec    ecx\njle    0x0\n"), std::string::npos) << code;
  // Finished code is mapped readable and executable but not writable, so anything that changes a
  // program has to change the mapping first.
  EXPECT_EQ(MappingPermissions(M->ProgramCode()), "r-xp");
}

INSTANTIATE_TEST_SUITE_P(Forms, QKRMachineRunTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MMX" : "Plain"; });

// Entries an earlier program left behind are cleared for the next one.
TEST_F(QKRMachineTest, ResultEntriesStartClearedWhateverRanBefore) {
  for (TQKRColor& r : M->Results)
    r = {0x00FF, 0x00FF, 0x00FF, 0x00FF};
  TQKRNode* blend = M->CreateBlendNode(QKR_BLEND_ADD, M->CreateColorNode(0), M->CreateConstantNode(1, 2, 3, 4));
  ASSERT_TRUE(M->Compile(blend));
  // The tree has three nodes, the blend and its two operands, so entries 0 to 2 are cleared by
  // Compile() and entry 3 keeps the old value.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(M->Results[i], (TQKRColor{})) << i;
  EXPECT_EQ(M->Results[3], (TQKRColor{0x00FF, 0x00FF, 0x00FF, 0x00FF})) << "beyond the tree: untouched";
}

// Constants are given as 8-bit values and held with 8 fraction bits: 0x80 becomes 0x8000 and 255
// becomes 0xFF00, not 0xFFFF.
TEST_F(QKRMachineTest, ConstantNodesHoldWholeValues) {
  TQKRNode* c = M->CreateConstantNode(1, 2, 0x80, 255);
  EXPECT_EQ(c->Color, (TQKRColor{0x0100, 0x0200, 0x8000, 0xFF00}));
  EXPECT_EQ(RenderMachine(), M);
}


// Kept programs. A drawing made with a kept program must be byte for byte
// the drawing a freshly generated program makes.
class QKRKeptProgramTest : public QKRMachineTest {
protected:
  // Record.Bits points into Words, so copying a TImage leaves the copy's record on the original's
  // pixels. Whoever copies one has to point Bits at the copy's own Words before drawing. An alpha
  // mask of 0 makes a surface without alpha over the same random words.
  struct TImage {
    std::vector<std::uint32_t> Words;
    TQKR_Surface Record{};
    TImage(std::int32_t w, std::int32_t h, std::uint32_t seed, std::uint32_t alpha = 0xFF000000u) : Words(w * h) {
      std::mt19937 random(seed);
      for (std::uint32_t& v : Words) v = random();
      qkrMakeRGBSurface(Record, w, h, 32, Words.data(), w * 4, 0xFF0000, 0xFF00, 0xFF, alpha);
    }
  };

  using TDraw = std::function<void(TQKR_Surface&)>;

  // The drawings in order into a copy of dest with whatever the machine
  // keeps, then into another copy with every program forgotten before each
  // drawing; the pictures are compared after every drawing.
  void ExpectSameAsFresh(const TImage& dest, const std::vector<TDraw>& draws, const char* what) {
    std::vector<std::vector<std::uint32_t>> kept;
    TImage image = dest;
    image.Record.Bits = reinterpret_cast<std::uint8_t*>(image.Words.data());
    for (const TDraw& draw : draws) {
      draw(image.Record);
      kept.push_back(image.Words);
    }
    image.Words = dest.Words;
    for (std::size_t i = 0; i < draws.size(); ++i) {
      M->ClearPrograms();
      draws[i](image.Record);
      EXPECT_EQ(image.Words, kept[i]) << what << ", drawing " << i;
    }
  }
};

// Clearing first makes the count of 1 exact. The two copies differ only in the memory of source
// and destination, so an equal code address shows that surface addresses are handed to the program
// at run time and are not built into it.
TEST_F(QKRKeptProgramTest, ARepeatedDrawingReusesItsProgramOnOtherMemory) {
  M->ClearPrograms();
  TImage source(16, 16, 1), first(32, 32, 2), second(32, 32, 3), otherSource(16, 16, 4);
  const TRect to = Rect(4, 4, 20, 20), from = Rect(0, 0, 16, 16);
  qkrCopyRectBlend(first.Record, source.Record, to, from, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 128, false, 0);
  const std::uint8_t* code = M->ProgramCode();
  ASSERT_NE(code, nullptr);
  qkrCopyRectBlend(second.Record, otherSource.Record, to, from, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 128, false, 0);
  EXPECT_EQ(M->ProgramCode(), code);
  EXPECT_EQ(M->KeptProgramCount(), 1u);
  ExpectSameAsFresh(second, {[&](TQKR_Surface& d) {
    qkrCopyRectBlend(d, otherSource.Record, to, from, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 128, false, 0);
  }}, "other memory");
}

// The same copy twice, with something between the two drawings that the
// second one's program must follow: each time it draws as a fresh program.
TEST_F(QKRKeptProgramTest, ARepeatedCopyFollowsWhatChangedBetween) {
  TImage source(16, 16, 21), dest(32, 32, 22), dest565(32, 32, 23), source565(16, 16, 24), other(8, 8, 25);
  qkrMakeRGBSurface(dest565.Record, 32, 32, 16, dest565.Words.data(), 64, 0xF800, 0x07E0, 0x001F, 0);
  qkrMakeRGBSurface(source565.Record, 16, 16, 16, source565.Words.data(), 32, 0xF800, 0x07E0, 0x001F, 0);
  const TRect to = Rect(3, 2, 19, 18), from = Rect(0, 0, 16, 16);
  // The copy reads the source through this pointer, captured by reference, so a case can exchange
  // the source between the two drawings without a second lambda.
  TQKR_Surface* src = &source.Record;
  const TDraw copy = [&](TQKR_Surface& d) {
    qkrCopyRectBlend(d, *src, to, from, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 128, false, 0);
  };
  const bool avx2 = AVX2Supported;
  struct TCase {
    const char* What;
    std::function<void()> Between;
    bool SameProgram;
  };
  // SameProgram tells whether the second copy must get the code address of the first. A reset or
  // another tree in between must not cost the kept program; another format or processor form must
  // give a new one. Switching AVX2 off changes nothing on a processor that lacks it, hence !avx2.
  const TCase cases[] = {
      {"nothing", [] {}, true},
      {"another tree compiled", [&] { qkrFillRectColorBlend(other.Record, Rect(0, 0, 4, 4), QKR_BLEND_ONE1, 0); },
       true},
      {"a machine reset", [&] { M->Reset(); }, true},
      {"another source format", [&] { src = &source565.Record; }, false},
      {"the SSE2 form", [&] { AVX2Supported = false; }, !avx2},
      {"the MMX form", [&] { AVX2Supported = SSE2Supported = false; }, false},
  };
  for (const TCase& c : cases) {
    for (TImage* d : {&dest, &dest565}) {
      TImage image = *d;
      image.Record.Bits = reinterpret_cast<std::uint8_t*>(image.Words.data());
      std::vector<std::uint32_t> drawn[2];
      // The first pass uses kept programs, the second forgets them before each copy. The second
      // clearing comes after Between(), which may itself compile something. Code addresses are
      // compared only in the first pass, since they say nothing about reuse once programs were
      // cleared.
      for (bool fresh : {false, true}) {
        image.Words = d->Words;
        src = &source.Record;
        if (fresh) M->ClearPrograms();
        copy(image.Record);
        const std::uint8_t* code = M->ProgramCode();
        c.Between();
        if (fresh) M->ClearPrograms();
        copy(image.Record);
        if (!fresh) {
          EXPECT_EQ(M->ProgramCode() == code, c.SameProgram) << c.What;
        }
        drawn[fresh] = image.Words;
        // Between() may have switched the flags off, so they are put back after each pass;
        // otherwise the fresh pass would start in another form than the kept one.
        AVX2Supported = avx2, SSE2Supported = qkrDetectSSE2();
      }
      EXPECT_EQ(drawn[0], drawn[1]) << c.What;
    }
  }
  // The 32-bit destination's program, then the 5-6-5 one's: another program.
  copy(dest.Record);
  const std::uint8_t* code = M->ProgramCode();
  copy(dest565.Record);
  EXPECT_NE(M->ProgramCode(), code);
}

// A copy after the shared machine was freed and made again, once the new
// machine has compiled another tree as often as the old one had: it draws
// as a fresh program would, not with the other tree's program.
TEST_F(QKRKeptProgramTest, ARepeatedCopyOnANewMachineCompilesAnew) {
  TImage source(16, 16, 41), dest(32, 32, 42);
  const TRect to = Rect(2, 2, 18, 18), from = Rect(0, 0, 16, 16);
  const auto copy = [&](TQKR_Surface& d) {
    qkrCopyRectBlend(d, source.Record, to, from, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 128, false, 0);
  };
  TImage kept = dest;
  kept.Record.Bits = reinterpret_cast<std::uint8_t*>(kept.Words.data());
  copy(kept.Record);
  // Taken as a plain number because the machine it belongs to is freed next, which also makes M
  // stale until it is fetched again. The resets below raise the new machine's generation until it
  // is no more than one short of this number, so that a generation alone cannot tell the two
  // machines' programs apart.
  const std::uint64_t generation = M->Generation;
  FreeRenderMachine();
  M = RenderMachine();
  while (M->Generation + 1 < generation) M->Reset();
  // another tree over records of the same formats, compiled by hand
  TImage scratch = dest;
  scratch.Record.Bits = reinterpret_cast<std::uint8_t*>(scratch.Words.data());
  M->Dest = &scratch.Record;
  TQKRTextureSlot& slot = M->TextureSlots[0];
  slot.Surface = &source.Record;
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
  slot.StepU = 0x10000, slot.StepV = 0;
  slot.FixedSteps = true;
  ASSERT_TRUE(M->Compile(
      M->CreateBlendNode(QKR_BLEND_ONE1_ADD_ONE2, M->CreateTextureNode(0), M->CreateNode(QKR_NODEKIND_DEST))));
  TImage image = dest;
  image.Record.Bits = reinterpret_cast<std::uint8_t*>(image.Words.data());
  copy(image.Record);
  EXPECT_EQ(image.Words, kept.Words);
}

// Each change of something the code is made from must give a program of
// its own: every drawing, made among the others, draws as a fresh program
// would.
TEST_F(QKRKeptProgramTest, EveryChangeTheCodeDependsOnMakesAnotherProgram) {
  TImage source(16, 16, 5), wide(40, 16, 6), dest(32, 32, 7), noAlpha(16, 16, 10, 0), source565(16, 16, 9);
  qkrMakeRGBSurface(source565.Record, 16, 16, 16, source565.Words.data(), 32, 0xF800, 0x07E0, 0x001F, 0);
  // In a source 16 texels wide, word 17 is column 1 of row 1, inside the copied rectangle. Its top
  // byte is zero, and its colour equals the key 0x123456 but not 0x654321, so the two keyed
  // drawings have to differ there.
  source.Words[17] = 0x00123456;  // keyed by the first key, not by the second
  noAlpha.Words[17] = 0x00123456;
  const TRect to = Rect(2, 3, 18, 19), from = Rect(0, 0, 16, 16);
  const auto copy = [&](TImage& src, TQKR_Blend blend, std::int32_t alpha, bool keyed, std::uint32_t key,
                        TRect toRect) -> TDraw {
    // The source image is captured by reference and the other values by copy, so the images must
    // outlive the list of drawings.
    return [&src, blend, alpha, keyed, key, toRect, from](TQKR_Surface& d) {
      qkrCopyRectBlend(d, src.Record, toRect, from, blend, alpha, keyed, key);
    };
  };
  const auto fill = [](TQKR_Blend blend, std::uint32_t colour) -> TDraw {
    return [blend, colour](TQKR_Surface& d) { qkrFillRectColorBlend(d, Rect(1, 1, 9, 9), blend, colour); };
  };
  const TQKR_Blend mix = QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2;
  const TDraw base = copy(source, mix, 128, false, 0, to);
  const std::vector<TDraw> changes = {
      copy(source, QKR_BLEND_ONE1_ADD_ONE2, 128, false, 0, to),  // another blend
      copy(source, mix, 128, true, 0x123456, to),                 // a colour key
      copy(source, mix, 128, true, 0x654321, to),                 // another key
      copy(noAlpha, mix, 128, false, 0, to),                      // a source without alpha
      copy(noAlpha, mix, 77, false, 0, to),                       // another alpha for it
      copy(noAlpha, mix, 77, true, 0x123456, to),
      copy(noAlpha, mix, 77, true, 0x654321, to),
      copy(wide, mix, 128, false, 0, to),                         // another source pitch
      copy(source565, mix, 128, false, 0, to),                    // another source format
      copy(source, mix, 128, false, 0, Rect(0, 0, 30, 9)),       // another scale
      copy(source, mix, 128, false, 0, Rect(0, 0, 30, 30)),
      fill(mix, 0x80102030),
      fill(mix, 0x40302010),                                      // another fill colour
      fill(QKR_BLEND_ONE1_ADD_ONE2, 0x40302010),
  };
  // The base drawing follows every change, so each change is tested both as the successor and as
  // the predecessor of the base: 14 changes give 28 drawings. A program wrongly reused in either
  // direction shows in the next picture.
  std::vector<TDraw> draws;
  for (const TDraw& change : changes) {
    draws.push_back(change);
    draws.push_back(base);
  }
  ExpectSameAsFresh(dest, draws, "32-bit destination");
  // Another destination format and pitch, after the 32-bit programs.
  TImage dest565(32, 32, 11), tiny(4, 4, 8);
  qkrMakeRGBSurface(dest565.Record, 32, 32, 16, dest565.Words.data(), 64, 0xF800, 0x07E0, 0x001F, 0);
  ExpectSameAsFresh(dest565, draws, "5-6-5 destination");
  // The target rectangle begins at (2, 3), so on a 4 by 4 surface only 2 by 1 pixels of it are
  // inside, and the copy is cut to them.
  ExpectSameAsFresh(tiny, {base, changes[1], base}, "a smaller destination");
  // The plain integer forms, after the MMX programs and back.
  for (bool mmx : {false, true}) {
    MMXSupported = mmx && qkrDetectMMX();
    ExpectSameAsFresh(dest, draws, mmx ? "with MMX again" : "without MMX");
  }
}

// The palette of an indexed destination is read as the program runs.
TEST_F(QKRKeptProgramTest, AKeptProgramReadsTheCurrentPalette) {
  std::uint8_t pixels[4] = {};
  TQKR_Surface indexed{};
  qkrMakeIndexedSurface(indexed, 4, 1, 8, pixels, 4, 0xFF, 0);
  const auto fill = [&](std::uint8_t red) {
    // Exactly one entry has 200 in its first byte, and the third byte keeps all entries distinct.
    // The marked entry is the closest to the fill colour: for 42 it is off by 42 in one channel,
    // where entry 0 is off by 200.
    for (int i = 0; i < 256; ++i) indexed.Palette[i] = {std::uint8_t(i == red ? 200 : 0), 0, std::uint8_t(i), 0};
    qkrFillRectColorBlend(indexed, Rect(0, 0, 4, 1), QKR_BLEND_ONE1, 0x000000C8);  // red 200
    return pixels[0];
  };
  M->ClearPrograms();
  EXPECT_EQ(fill(9), 9);
  EXPECT_EQ(fill(42), 42);
  // Two palettes, one program: the palette is neither built into the code nor part of what tells
  // kept programs apart.
  EXPECT_EQ(M->KeptProgramCount(), 1u);
}

// More programs than are kept: the oldest make room, and a drawing whose
// program was dropped is generated again.
TEST_F(QKRKeptProgramTest, TheOldestProgramsMakeRoom) {
  TImage dest(8, 8, 12);
  M->ClearPrograms();
  const auto fill = [](std::uint32_t colour) -> TDraw {
    return [colour](TQKR_Surface& d) {
      qkrFillRectColorBlend(d, Rect(0, 0, 8, 8), QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, colour);
    };
  };
  std::vector<TDraw> draws;
  // The fill colour is part of the program, so each colour needs one of its own. Six more than are
  // kept push out the first ones, and the first colour is then drawn again after its program is
  // gone.
  for (std::uint32_t i = 0; i < TQKRMachine::kKeptPrograms + 6; ++i) draws.push_back(fill(0x80000000u | i));
  draws.push_back(fill(0x80000000u));
  ExpectSameAsFresh(dest, draws, "the first colour again");
  // The comparison ends with a pass that clears before every drawing and so leaves a single
  // program. Drawing everything once more fills the store again, and the count must stop at the
  // limit.
  for (const TDraw& draw : draws) draw(dest.Record);
  EXPECT_EQ(M->KeptProgramCount(), TQKRMachine::kKeptPrograms);
}

// RunRows draws what a run per row draws: each row from X (which a dithered
// program moves), the texture's row positions stepped, Y one further.
// RunRows of the blends and fills that take several pixels at a time draws
// what a run per row draws and leaves the machine as those runs would, in
// every processor form, whole steps or not, over each kind of destination.
TEST_F(QKRKeptProgramTest, RunRowsOfWideCodeIsARunPerRow) {
  TImage source(40, 24, 31), alphaSource(40, 24, 32, 0xFF000000u), plain(40, 24, 33, 0);
  // Word 45 of a source 40 wide is column 5 of row 1. Sampling starts at column 1 (0x12345 >> 16)
  // and row 1, so the fifth pixel of the first row hits it in every count but 2.
  source.Words[45] = 0x00345678;  // a keyed texel in the first rows drawn
  struct TDest {
    const char* Name;
    std::int32_t BitCount;
    std::uint32_t Masks[4];
    bool BottomUp;
  };
  const TDest dests[] = {{"XRGB", 32, {0xFF0000, 0xFF00, 0xFF, 0}, false},
                         {"ARGB", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false},
                         {"XRGB bottom-up", 32, {0xFF0000, 0xFF00, 0xFF, 0}, true},
                         {"5-6-5", 16, {0xF800, 0x07E0, 0x001F, 0}, false}};
  struct TTree {
    const char* Name;
    TImage* Source;  // nil: a fill
    TQKR_Blend Op;
    bool Keyed;
  };
  const TTree trees[] = {{"constant alpha", &plain, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, false},
                         {"per-pixel alpha", &alphaSource, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, false},
                         {"keyed add", &source, QKR_BLEND_ONE1_ADD_ONE2, true},
                         {"fill", nullptr, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, false}};
  const bool avx2 = AVX2Supported, sse2 = SSE2Supported;
  // These values keep everything inside, which a no-clip texture requires. The widest run covers x
  // 3 to 29 of 30 and texel columns 1 to 27 of 40; nine rows with the larger step reach texel row
  // 1 + 8 * 1.5 = 13 of 24.
  constexpr std::int32_t kWidth = 30, kHeight = 12, x0 = 3, y0 = 2, rows = 9, u = 0x12345, v = 0x10000;
  // Form 0 leaves the processor's full set, form 1 takes AVX2 away and form 2 takes SSE2 away as
  // well.
  for (int form = 0; form < 3; ++form) {
    AVX2Supported = avx2 && form == 0;
    SSE2Supported = sse2 && form < 2;
    for (const TDest& d : dests) {
      for (const TTree& t : trees) {
        // 8 and 16 are whole groups of eight, 12 leaves four over, 2 is less than a group of four,
        // and 27 is three eights and an odd rest of three, so the code for the leftover pixels
        // runs too.
        for (std::int32_t count : {8, 16, 12, 2, 27}) {
          for (std::int32_t stepV : {0x10000, 0x18000}) {
            SCOPED_TRACE(std::string(d.Name) + ", " + t.Name + ", form " + std::to_string(form) + ", count " +
                         std::to_string(count) + ", step " + std::to_string(stepV));
            std::vector<std::uint32_t> pictures[2];
            std::int32_t state[2][5];
            for (bool byRows : {false, true}) {
              std::vector<std::uint32_t>& pixels = pictures[byRows];
              pixels.assign(kWidth * kHeight, 0);
              // The same seed in both passes gives the same starting picture, so any difference at
              // the end comes from the drawing.
              std::mt19937 random(7);
              for (std::uint32_t& p : pixels) p = random();
              const std::int32_t pitch = kWidth * d.BitCount / 8;
              auto* bits = reinterpret_cast<std::uint8_t*>(pixels.data());
              TQKR_Surface dest{};
              if (d.BottomUp)
                qkrMakeRGBSurface(dest, kWidth, kHeight, d.BitCount, bits + (kHeight - 1) * pitch, -pitch,
                                  d.Masks[0], d.Masks[1], d.Masks[2], d.Masks[3]);
              else
                qkrMakeRGBSurface(dest, kWidth, kHeight, d.BitCount, bits, pitch, d.Masks[0], d.Masks[1],
                                  d.Masks[2], d.Masks[3]);
              M->Reset();
              M->Dest = &dest;
              TQKRTextureSlot& slot = M->TextureSlots[0];
              TQKRNode* first = M->CreateConstantNode(0x30, 0x60, 0x90, 0x80);
              if (t.Source) {
                slot.Surface = &t.Source->Record;
                slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
                slot.StepU = 0x10000, slot.StepV = 0;
                slot.FixedSteps = true;
                slot.ColorKeyEnable = t.Keyed;
                slot.ColorKey = 0x345678;
                // Stands in for channels the surface lacks, in the same scaled form as constants:
                // 128 * 256 = 0x8000. It gives the source without alpha its constant alpha.
                slot.Defaults.fill(128 * 256);
                first = M->CreateTextureNode(0);
              }
              ASSERT_TRUE(M->Compile(M->CreateBlendNode(t.Op, first, M->CreateNode(QKR_NODEKIND_DEST))));
              // Set in both passes because it is part of the compared state, and the run-per-row
              // pass of a fill writes it nowhere else.
              M->Rows.V[0] = v;
              if (byRows) {
                M->X = x0, M->Y = y0;
                M->Rows.U[0] = u, M->Rows.V[0] = v, M->Rows.StepV[0] = stepV;
                M->RunRows(count, rows);
              } else {
                // Does by hand what RunRows() does: each row starts again at the same X and U, and
                // V moves by stepV. Afterwards Y and the row position are set one step past the
                // last row, for example 0x10000 + 9 * 0x18000 = 0xE8000, since RunRows() leaves
                // them there. The slot's U and V are left as the last run ended.
                for (std::int32_t r = 0; r < rows; ++r) {
                  M->X = x0, M->Y = y0 + r;
                  if (t.Source) slot.U = u, slot.V = v + r * stepV;
                  M->Run(count);
                }
                M->Y = y0 + rows;
                if (t.Source) M->Rows.V[0] = v + rows * stepV;
              }
              const std::int32_t now[5] = {M->X, M->Y, slot.U, slot.V, M->Rows.V[0]};
              std::copy(std::begin(now), std::end(now), state[byRows]);
              if (byRows) {
                EXPECT_EQ(M->Rows.Left, 0);
              }
            }
            EXPECT_EQ(pictures[0], pictures[1]);
            EXPECT_TRUE(std::equal(std::begin(state[0]), std::end(state[0]), std::begin(state[1])));
          }
        }
      }
    }
  }
  AVX2Supported = avx2, SSE2Supported = sse2;
}

// Covers a dithered, scaled copy: with a U step of 0x8000 each texel serves two pixels, and X has
// to be set back for every row because the dithered program moves it.
TEST_F(QKRKeptProgramTest, RunRowsDrawsWhatARunPerRowDraws) {
  TImage source(16, 16, 13);
  std::vector<std::uint16_t> byRows(12 * 10, 0x1234), byRun = byRows;
  TQKR_Surface dest{};
  const auto draw = [&](std::vector<std::uint16_t>& pixels, bool rows) {
    qkrMakeRGBSurface(dest, 12, 10, 16, pixels.data(), 24, 0xF800, 0x07E0, 0x001F, 0);
    M->Reset();
    M->Dest = &dest;
    M->Dither = true;
    TQKRTextureSlot& slot = M->TextureSlots[0];
    slot.Surface = &source.Record;
    slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
    slot.StepU = 0x8000, slot.StepV = 0;
    slot.FixedSteps = true;
    ASSERT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, M->CreateTextureNode(0),
                                              M->CreateNode(QKR_NODEKIND_DEST))));
    const std::int32_t u = 0x12345, v = 0x20000, stepV = 0x18000;
    if (rows) {
      M->X = 2, M->Y = 1;
      M->Rows.U[0] = u, M->Rows.V[0] = v, M->Rows.StepV[0] = stepV;
      M->RunRows(9, 7);
      EXPECT_EQ(M->Y, 8);
      return;
    }
    for (std::int32_t r = 0; r < 7; ++r) {
      M->X = 2, M->Y = 1 + r;
      slot.U = u, slot.V = v + r * stepV;
      M->Run(9);
    }
  };
  draw(byRows, true);
  draw(byRun, false);
  EXPECT_EQ(byRows, byRun);
  // Guards against a false match: two buffers in which nothing was drawn would be equal as well.
  EXPECT_NE(byRows, std::vector<std::uint16_t>(12 * 10, 0x1234));
}

}  // namespace
