// The effect tree of a device: its setters, paths, moves, copies and its
// stream, the effect file and the devices' "Effects" form-file property.

#include "input/ForceFeedbackEffects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "input/tests/InputFixture.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"

namespace {

// Builds effect trees on a fresh TQKInput and checks them mostly by text. Child and BuildTree make
// the trees, Describe turns a tree into comparable lines, and Text turns a binary component stream
// into form text. The joystick's tree is the usual source, while the mouse's and keyboard's trees
// serve as targets of copies and loads or as foreign trees. The base SetUp has to run first, as
// the input component is created on the form it shows.
class ForceFeedbackTreeTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    Input = New<TQKInput>(Form);
  }
  // Goes through Input at each call, so after a test frees Input and makes another, this gives the
  // new component's tree. A pointer kept from before would dangle.
  TForceFeedbackEffects* Root() { return Input->Joystick()->Effects(); }
  // The constructor hooks the effect in at the end of its parent's list, so the order of calls is
  // the order of the children. The parent's tree keeps the effect; callers don't free the returned
  // pointer.
  TForceFeedbackEffect* Child(TForceFeedbackEffect* parent, const char* name,
                              TForceFeedbackEffectType type = etNone) {
    TForceFeedbackEffect* effect = New<TForceFeedbackEffect>(parent);
    effect->SetName(name);
    effect->SetEffectType(type);
    return effect;
  }
  // A tree of three levels: A (constant force) with A1 (periodic) and A2
  // (condition, with A2x under it), then B.
  void BuildTree(TForceFeedbackEffect* root) {
    TForceFeedbackEffect* a = Child(root, "A", etConstantForce);
    a->SetConstant(Point(3000, -4000));
    a->SetAttackLevel(2000);
    a->SetAttackTime(100);
    // -1 is the one negative time the setter keeps, so the copies and streams compared later must
    // carry it too.
    a->SetTime(-1);
    TForceFeedbackEffect* a1 = Child(a, "A1", etPeriodic);
    a1->SetPeriod(20);
    a1->SetFadeLevel(500);
    a1->SetFadeTime(300);
    a1->SetPower(7000);
    TForceFeedbackEffect* a2 = Child(a, "A2", etCondition);
    a2->SetCondition(Point(-10000, 2500));
    a2->SetStartDelayTime(40);
    Child(a2, "A2x");
    // The default time is 1000, so a zero that got lost in saving would come back as 1000 and show
    // up in Describe.
    Child(root, "B")->SetTime(0);
  }
  // Writes one line per effect, children after their parent and two spaces deeper per level, so
  // equal strings mean equal names, values, order and nesting. A property missing here would go
  // unnoticed by the tests that compare copies and loaded trees.
  static std::string Describe(TForceFeedbackEffect* e, int depth = 0) {
    std::string s = std::string(std::size_t(depth) * 2, ' ') + e->Name() + " " +
                    std::string(EnumInfo<TForceFeedbackEffectType>().NameOf(e->EffectType())) + " al" +
                    std::to_string(e->AttackLevel()) + " at" + std::to_string(e->AttackTime()) + " c" +
                    std::to_string(e->Condition().X) + "," + std::to_string(e->Condition().Y) + " k" +
                    std::to_string(e->Constant().X) + "," + std::to_string(e->Constant().Y) + " fl" +
                    std::to_string(e->FadeLevel()) + " ft" + std::to_string(e->FadeTime()) + " p" +
                    std::to_string(e->Period()) + " w" + std::to_string(e->Power()) + " t" +
                    std::to_string(e->Time()) + " d" + std::to_string(e->StartDelayTime()) + "\n";
    for (int i = 0; i < e->Count(); ++i) s += Describe(e->Effects(i), depth + 1);
    return s;
  }
  // Rewinds the stream before converting and leaves it read, so a caller that wants to read it
  // again must set the position back itself. Carriage returns are dropped to let the expected
  // texts use plain line feeds.
  static std::string Text(TMemoryStream* binary) {
    binary->SetPosition(0);
    TOwned<TMemoryStream> text = NewOwned<TMemoryStream>();
    ObjectBinaryToText(binary, text.get());
    std::string s(static_cast<const char*>(text->Memory()), std::size_t(text->Size()));
    std::erase(s, '\r');
    return s;
  }
  TQKInput* Input = nullptr;
};

TEST_F(ForceFeedbackTreeTest, ANewRootSavesAsTheDefaultStream) {
  TForceFeedbackEffects* root = Root();
  EXPECT_EQ(root->Name(), "Effects");
  EXPECT_EQ(root->EffectType(), etNone);
  EXPECT_EQ(root->Period(), 50);
  EXPECT_EQ(root->Power(), 10000);
  EXPECT_EQ(root->Time(), 1000);
  EXPECT_EQ(root->Count(), 0);
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_EQ(root->Index(), 0);

  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  root->SaveToStream(stream.get());
  // A header of 36 bytes and a component stream of 125 make the 161.
  ASSERT_EQ(stream->Size(), 161);
  const auto* bytes = static_cast<const std::uint8_t*>(stream->Memory());
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1] | bytes[2] << 8, 10);  // the component resource's type
  // The name starts at byte 3 and ends at its null: 26 letters and the null fill bytes 3 to 29.
  // Two bytes of flags follow, which puts the size at 32 and the component's signature at 36.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 3)), "VANTRELFORCEFEEDBACKEFFECT");
  EXPECT_EQ(bytes[32] | bytes[33] << 8 | bytes[34] << 16 | bytes[35] << 24, 125);  // the component stream's size
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 36), 4), "TPF0");

  stream->SetPosition(36);
  TOwned<TMemoryStream> body = NewOwned<TMemoryStream>();
  // Copies just the component stream, because the text conversion expects to start at its
  // signature and not at the resource header.
  body->CopyFrom(stream.get(), 125);
  // The root itself is the single item of the carrier's collection. Zero levels, fade and attack
  // times and forces are left out, but StartDelayTime is written even at 0.
  EXPECT_EQ(Text(body.get()),
            "object TForceFeedbackEffectComponent\n"
            "  Effects = <\n"
            "    item\n"
            "      Name = 'Effects'\n"
            "      EffectType = etNone\n"
            "      Period = 50\n"
            "      Power = 10000\n"
            "      Time = 1000\n"
            "      StartDelayTime = 0\n"
            "    end>\n"
            "end\n");
}

TEST_F(ForceFeedbackTreeTest, SettersClampTheirValues) {
  TForceFeedbackEffect* e = Child(Root(), "E");
  struct TCase {
    const char* Name;
    void (*Set)(TForceFeedbackEffect*, int);
    int (*Get)(TForceFeedbackEffect*);
    int Given, Stored;
  };
  // Levels and power are held to 0..10000, and times have no such upper bound, as 12345 shows.
  // Time lets exactly -1 through: -5 and INT32_MIN both become 0, so a plain lower bound of -1
  // would fail here.
  const TCase cases[] = {
      {"Power", [](auto* x, int v) { x->SetPower(v); }, [](auto* x) { return x->Power(); }, 20000, 10000},
      {"Power", [](auto* x, int v) { x->SetPower(v); }, [](auto* x) { return x->Power(); }, -3, 0},
      {"AttackLevel", [](auto* x, int v) { x->SetAttackLevel(v); }, [](auto* x) { return x->AttackLevel(); }, 10001, 10000},
      {"FadeLevel", [](auto* x, int v) { x->SetFadeLevel(v); }, [](auto* x) { return x->FadeLevel(); }, -1, 0},
      {"AttackTime", [](auto* x, int v) { x->SetAttackTime(v); }, [](auto* x) { return x->AttackTime(); }, -9, 0},
      {"FadeTime", [](auto* x, int v) { x->SetFadeTime(v); }, [](auto* x) { return x->FadeTime(); }, 12345, 12345},
      {"Period", [](auto* x, int v) { x->SetPeriod(v); }, [](auto* x) { return x->Period(); }, -50, 0},
      {"Time", [](auto* x, int v) { x->SetTime(v); }, [](auto* x) { return x->Time(); }, -5, 0},
      {"Time", [](auto* x, int v) { x->SetTime(v); }, [](auto* x) { return x->Time(); }, -1, -1},
      {"Time", [](auto* x, int v) { x->SetTime(v); }, [](auto* x) { return x->Time(); }, INT32_MIN, 0},
      {"StartDelayTime", [](auto* x, int v) { x->SetStartDelayTime(v); }, [](auto* x) { return x->StartDelayTime(); }, -2, 0},
  };
  // One effect serves all cases, so each value is set over what the case before it left.
  for (const TCase& c : cases) {
    c.Set(e, c.Given);
    EXPECT_EQ(c.Get(e), c.Stored) << c.Name << " " << c.Given;
  }
  // The coordinates are clamped separately to -10000..10000: X is cut to -10000 while Y keeps its
  // 5.
  e->SetConstant(Point(-20000, 5));
  EXPECT_EQ(e->Constant(), Point(-10000, 5));
  e->SetCondition(Point(10001, -10001));
  EXPECT_EQ(e->Condition(), Point(10000, -10000));
}

// Both a child named "C.D" and a child D under C exist, so the same path could mean either. The
// undivided name wins, and the nested one is then reached in two steps.
TEST_F(ForceFeedbackTreeTest, PathsFindChildrenAndWholeDottedNames) {
  TForceFeedbackEffect* a = Child(Root(), "A");
  TForceFeedbackEffect* b = Child(a, "B");
  TForceFeedbackEffect* dotted = Child(Root(), "C.D");
  TForceFeedbackEffect* c = Child(Root(), "C");
  TForceFeedbackEffect* cd = Child(c, "D");
  EXPECT_EQ(Root()->Find("A"), a);
  EXPECT_EQ(Root()->Find("A.B"), b);
  EXPECT_EQ(Root()->Find("C.D"), dotted) << "a child named by the whole rest comes first";
  EXPECT_EQ(Root()->Find("C")->Find("D"), cd);
  EXPECT_EQ(a->Find("B"), b);
  // Names are case-sensitive, a path that runs past its last effect fails instead of returning the
  // part it found, and an empty path is an error as well, not the effect itself.
  for (const char* missing : {"A.X", "a", "X", "A.B.C", ""}) {
    EXPECT_EQ(MessageOf<EForceFeedbackEffectError>([&] { Root()->Find(missing); }),
              "Effect '" + std::string(missing) + "' not found");
  }
  EXPECT_EQ(Root()->IndexOf("C"), 2);
  EXPECT_EQ(Root()->IndexOf("c"), -1);
  // The root has three children here, A, "C.D" and C, so 3 is the first index past the end.
  EXPECT_EQ(MessageOf<EListError>([&] { Root()->Effects(3); }), "List index out of bounds (3)");
}

TEST_F(ForceFeedbackTreeTest, EffectsMoveOnlyInsideTheirTree) {
  TForceFeedbackEffect* a = Child(Root(), "A");
  TForceFeedbackEffect* b = Child(Root(), "B");
  TForceFeedbackEffect* a1 = Child(a, "A1");
  // Moving B to the front pushes A from 0 to 1.
  b->SetIndex(0);
  EXPECT_EQ(Root()->Effects(0), b);
  EXPECT_EQ(a->Index(), 1);
  b->SetParent(a);
  EXPECT_EQ(b->Parent(), a);
  // An effect given a new parent goes behind the children already there: A1 keeps index 0 and B
  // gets 1. B leaves the root's list in the same step, which the count of 1 confirms.
  EXPECT_EQ(a->Effects(1), b);
  EXPECT_EQ(Root()->Count(), 1);

  TForceFeedbackEffect* other = Child(Input->Keyboard()->Effects(), "Other");
  // Three targets are refused: an effect in another device's tree, no parent at all, and the
  // effect's own child, which would cut a loop out of the tree.
  for (TForceFeedbackEffect* target : {other, static_cast<TForceFeedbackEffect*>(nullptr), a1}) {
    EXPECT_EQ(MessageOf<EForceFeedbackEffectError>([&] { a->SetParent(target); }), "Parent cannot be changed");
  }
  // A root stays a root, even when the new parent lies in its own tree.
  EXPECT_EQ(MessageOf<EForceFeedbackEffectError>([&] { Root()->SetParent(a); }), "Parent cannot be changed");
  EXPECT_EQ(a->Parent(), Root());
  EXPECT_EQ(MessageOf<EForceFeedbackEffectError>([&] { New<TForceFeedbackEffect>(nullptr); }),
            "Effect without a parent cannot be made");
}

TEST_F(ForceFeedbackTreeTest, FreeingAnEffectTakesItsSubtreeOutOfTheTree) {
  TForceFeedbackEffect* a = Child(Root(), "A");
  Child(a, "A1");
  Child(Root(), "B");
  // The freed effect takes itself off its parent's list, so B moves up to index 0 and no dangling
  // pointer is left there.
  Free(a);
  ASSERT_EQ(Root()->Count(), 1);
  EXPECT_EQ(Root()->Effects(0)->Name(), "B");
  Root()->Clear();
  EXPECT_EQ(Root()->Count(), 0);
}

TEST_F(ForceFeedbackTreeTest, AssignCopiesTheWholeSubtree) {
  BuildTree(Root());
  TForceFeedbackEffects* target = Input->Mouse()->Effects();
  // Assigning replaces the children instead of adding to them; if this one survived, the
  // descriptions would differ.
  Child(target, "Gone");
  target->Assign(Root());
  EXPECT_EQ(Describe(target), Describe(Root()));
  // The copied effects must belong to the target's tree. A copy that still led to the source's
  // root would pass the text comparison above.
  EXPECT_EQ(target->Effects(0)->Root(), target);
  // A has children of its own, so a copy that cleared its target before reading the source would
  // lose them here.
  target->Effects(0)->Assign(target->Effects(0));  // itself: nothing
  EXPECT_EQ(Describe(target), Describe(Root()));
}

TEST_F(ForceFeedbackTreeTest, AThreeLevelTreeGoesThroughTheEffectFile) {
  BuildTree(Root());
  const std::string path = ::testing::TempDir() + "/tree.ffe";
  Root()->SaveToFile(path);
  TForceFeedbackEffects* target = Input->Keyboard()->Effects();
  Child(target, "Replaced");
  target->LoadFromFile(path);
  EXPECT_EQ(Describe(target), Describe(Root()));
  std::filesystem::remove(path);

  // A subtree saved on its own loads under another name's place.
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  Root()->Find("A.A2")->SaveToStream(stream.get());
  stream->SetPosition(0);
  TForceFeedbackEffect* b = Root()->Find("B");
  // Loading overwrites the effect in place: B takes the saved name, values and children but stays
  // where it was under the root. That's why the old pointer is still good for the checks below.
  b->LoadFromStream(stream.get());
  EXPECT_EQ(b->Name(), "A2");
  EXPECT_EQ(b->EffectType(), etCondition);
  ASSERT_EQ(b->Count(), 1);
  EXPECT_EQ(b->Effects(0)->Name(), "A2x");
}

TEST_F(ForceFeedbackTreeTest, ZeroValuesStayOutOfTheStreamAndTheRestIsAlwaysWritten) {
  BuildTree(Root());
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  Root()->SaveToStream(stream.get());
  stream->SetPosition(36);
  TOwned<TMemoryStream> body = NewOwned<TMemoryStream>();
  // Everything after the 36 header bytes is the component stream, so its length follows from the
  // total.
  body->CopyFrom(stream.get(), stream->Size() - 36);
  const std::string text = Text(body.get());
  // B is the last child, so the collection's closing bracket comes straight after its end. Its
  // Time of 0 has to be written, since a reader starting from the default would otherwise make it
  // 1000.
  const std::string b =
      "        item\n"
      "          Name = 'B'\n"
      "          EffectType = etNone\n"
      "          Period = 50\n"
      "          Power = 10000\n"
      "          Time = 0\n"
      "          StartDelayTime = 0\n"
      "        end>\n";
  EXPECT_NE(text.find(b), std::string::npos) << text;
  EXPECT_NE(text.find("ConstantX = 3000"), std::string::npos);
  EXPECT_NE(text.find("ConstantY = -4000"), std::string::npos);
  EXPECT_NE(text.find("ConditionX = -10000"), std::string::npos);
  // Several effects in this tree have a fade level of 0, so a single zero written would be found.
  // A1's 500 doesn't match this text.
  EXPECT_EQ(text.find("FadeLevel = 0"), std::string::npos);
}

TEST_F(ForceFeedbackTreeTest, BadStreamsFailAndLeaveTheTreeCleared) {
  BuildTree(Root());
  TOwned<TMemoryStream> garbage = NewOwned<TMemoryStream>();
  garbage->WriteBuffer("not an effect", 13);
  garbage->SetPosition(0);
  // The old children are gone although nothing was loaded, so a caller can't count on a failed
  // load to keep the tree.
  EXPECT_THROW(Root()->LoadFromStream(garbage.get()), EStreamError);
  EXPECT_EQ(Root()->Count(), 0);

  // A carrier whose collection holds no item.
  BuildTree(Root());
  TOwned<TForceFeedbackEffectComponent> carrier = NewOwned<TForceFeedbackEffectComponent>(nullptr);
  TOwned<TCollection> none = NewOwned<TCollection>(ClassOf<TForceFeedbackEffectItem>());
  carrier->SetEffects(none.get());
  TOwned<TMemoryStream> empty = NewOwned<TMemoryStream>();
  empty->WriteComponentRes(kForceFeedbackEffectResource, carrier.get());
  empty->SetPosition(0);
  // The resource itself is well formed, so the failure comes later than for the garbage, when the
  // root's item is looked for in an empty collection.
  EXPECT_THROW(Root()->LoadFromStream(empty.get()), EListError);
  EXPECT_EQ(Root()->Count(), 0);
  // The carrier must let go of its collection on the failing path too, or the next save or load
  // would find stale items in it.
  EXPECT_EQ(Root()->Carrier()->Effects(), nullptr);
}

// A tree is saved only as deep as a reader takes it back: the deepest that
// saves loads again, one level more is refused when saving, also inside a
// form, and the tree itself is left as it was.
TEST_F(ForceFeedbackTreeTest, ATreeTooDeepToReadBackIsNotSaved) {
  // The carrier's collection, which holds the root, then one collection for
  // each effect with children.
  constexpr int kDeepest = kMaxFilerNesting - 1;
  TForceFeedbackEffect* last = Root();
  // With the 200 levels named in the message below, this makes 199 effects under the root. The
  // root and the first 198 have children, which gives 199 collections; the carrier's own makes
  // 200. The last effect has no children and adds none.
  for (int level = 0; level < kDeepest; ++level) last = Child(last, "E", etConstantForce);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  Root()->SaveToStream(stream.get());
  stream->SetPosition(0);
  TForceFeedbackEffects* target = Input->Mouse()->Effects();
  target->LoadFromStream(stream.get());
  EXPECT_EQ(Describe(target), Describe(Root()));
  // The mouse's tree belongs to the same form, so it's emptied to leave the joystick's as the one
  // deep tree in the form save below.
  target->Clear();

  // Gives the last effect a child and thereby a collection of its own, the 201st.
  Child(last, "Deeper");
  const std::string tree = Describe(Root());
  Input->SetName("Input");
  const std::function<void(TStream*)> saves[] = {
      [&](TStream* to) { Root()->SaveToStream(to); },
      [&](TStream* to) { to->WriteComponent(Form); },
  };
  for (const auto& save : saves) {
    TOwned<TMemoryStream> refused = NewOwned<TMemoryStream>();
    try {
      save(refused.get());
      ADD_FAILURE() << "saved";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message, "Stream nested deeper than 200 levels cannot be read back");
    }
    // The refusal comes in the middle of saving, so the tree and the carrier are both checked for
    // leftovers of the aborted write.
    EXPECT_EQ(Describe(Root()), tree);
    EXPECT_EQ(Root()->Carrier()->Effects(), nullptr);
  }
}

// An error deep in the nested items is told once, with the property path
// from the outermost object read down to the value that failed.
TEST_F(ForceFeedbackTreeTest, ANestedReadErrorIsToldOnceWithItsPath) {
  BuildTree(Root());
  Input->SetName("Input");
  // A2x's type, the one etNone after its name, made a name of no type.
  auto spoiled = [](TMemoryStream* stream) {
    std::string bytes(static_cast<const char*>(stream->Memory()), std::size_t(stream->Size()));
    const std::size_t at = bytes.find("etNone", bytes.find("A2x"));
    EXPECT_NE(at, std::string::npos);
    // The replacement has the same six letters, so the string's length byte and the sizes stored
    // further out still fit. The error then comes from the value and not from a broken stream.
    bytes.replace(at, 6, "etNada");
    TOwned<TMemoryStream> copy = NewOwned<TMemoryStream>();
    copy->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
    copy->SetPosition(0);
    return copy;
  };
  // One "Effects" for each collection on the way down: the carrier's holds the root, the root's
  // holds A, A's holds A2, and A2's holds A2x, whose EffectType fails.
  const std::string inner =
      "Effects.Effects.Effects.Effects.EffectType: Invalid property value: etNada is not a value of "
      "TForceFeedbackEffectType";
  TOwned<TMemoryStream> effects = NewOwned<TMemoryStream>();
  Root()->SaveToStream(effects.get());
  TOwned<TMemoryStream> form = NewOwned<TMemoryStream>();
  form->WriteComponent(Form);
  // The streams already hold the tree, and a new component makes the loads start from an empty
  // one.
  Free(Input);
  Input = New<TQKInput>(Form);
  const struct {
    const char* What;
    TMemoryStream* Saved;
    std::function<void(TStream*)> Load;
    std::string Message;
  } cases[] = {
      {"the effect stream", effects.get(), [&](TStream* from) { Root()->LoadFromStream(from); },
       "Error reading TForceFeedbackEffectComponent." + inner},
      {"a form", form.get(),
       [&](TStream* from) {
         // Owned locally so that the half-read form is freed when the read throws.
         TOwned<TForm> loaded(New<TForm>(Application, CreateNew));
         from->ReadComponent(loaded.get());
       },
       "Error reading Input.Joystick.Effects.Effects." + inner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TMemoryStream> bad = spoiled(c.Saved);
    try {
      c.Load(bad.get());
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, c.Message);
      // The catch would also accept a derived class, so the exact class is checked by name.
      EXPECT_EQ(e.ClassName(), "EReadError");
    }
  }
}

TEST_F(ForceFeedbackTreeTest, TheDevicesTreesGoThroughAFormFile) {
  BuildTree(Root());
  Child(Input->Mouse()->Effects(), "Click", etConstantForce);
  Input->SetName("Input");
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(Form);
  const std::string text = Text(stream.get());
  // The braces show that the tree is stored as a binary property inside the form.
  EXPECT_NE(text.find("Joystick.Effects.Effects = {"), std::string::npos) << text;
  EXPECT_NE(text.find("Mouse.Effects.Effects = {"), std::string::npos);

  // Taken before Input is freed, as the trees go with it.
  const std::string joystick = Describe(Root()), mouse = Describe(Input->Mouse()->Effects());
  Free(Input);
  // Text has read the stream to its end.
  stream->SetPosition(0);
  TForm* loaded = New<TForm>(Application, CreateNew);
  stream->ReadComponent(loaded);
  auto* back = static_cast<TQKInput*>(loaded->FindComponent("Input"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Describe(back->Joystick()->Effects()), joystick);
  EXPECT_EQ(Describe(back->Mouse()->Effects()), mouse);
  // The keyboard's tree was empty when saved, so nothing from the other devices may have landed in
  // it.
  EXPECT_EQ(back->Keyboard()->Effects()->Count(), 0);
  Input = New<TQKInput>(Form);  // for the fixture's tear-down
}

}  // namespace
