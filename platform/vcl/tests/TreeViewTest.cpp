// The tree view: the node API, selection events, keys and the mouse through
// the headless host, in-place editing, dragging inside the tree, and what it
// paints.

#include "platform/vcl/TreeView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/RTL.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"

namespace {

using Strings = std::vector<std::string>;

// A null node reads as "nil", so the log can show a selection being cleared, as in "changing nil".
std::string NameOf(const TTreeNode* node) { return node ? node->Text() : "nil"; }

// The nodes as "A(A1,A2),B": children in brackets after their parent.
std::string Layout(const TTreeNode* first) {
  // Walks one level along its siblings and recurses into children, whether expanded or not. Fill
  // gives "A(A1,A2(A2a)),B,C"; a null first node gives an empty string.
  std::string text;
  for (const TTreeNode* node = first; node; node = node->GetNextSibling()) {
    if (!text.empty()) text += ",";
    text += node->Text();
    if (node->HasChildren()) text += "(" + Layout(node->GetFirstChild()) + ")";
  }
  return text;
}

// Records the tree's events, and answers them as a test sets.
class TTreeLog : public TObject {
  QK_CLASS(TTreeLog, TObject)
public:
  Strings Events;
  // The answer Changing gives; false refuses the new selection.
  bool AllowChange = true;
  bool AllowEdit = true;
  std::string EditedTo;  // empty: OnEdited keeps the text
  bool Accept = true;
  // The node under the last drop; null as long as nothing was dropped.
  TTreeNode* DropOn = nullptr;

  void Changing(TObject*, TTreeNode* node, bool& allow) {
    // Logged before the answer is given, so a refused change still leaves its "changing" entry.
    Events.push_back("changing " + NameOf(node));
    allow = AllowChange;
  }
  void Change(TObject*, TTreeNode* node) { Events.push_back("change " + NameOf(node)); }
  void Editing(TObject*, TTreeNode* node, bool& allow) {
    Events.push_back("editing " + NameOf(node));
    allow = AllowEdit;
  }
  void Edited(TObject*, TTreeNode* node, std::string& s) {
    // Logs the text as typed, before EditedTo replaces it: typing XY with EditedTo at "Z" logs
    // "edited B XY" while the node becomes "Z".
    Events.push_back("edited " + NameOf(node) + " " + s);
    if (!EditedTo.empty()) s = EditedTo;
  }
  void DragOver(TObject* sender, TObject* source, std::int32_t x, std::int32_t y, TDragState state, bool& accept) {
    // Drags here start and end in the same tree, so source and target are one object.
    EXPECT_EQ(sender, source);
    Events.push_back("over " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::string(EnumInfo<TDragState>().NameOf(state)));
    accept = Accept;
  }
  void DragDrop(TObject* sender, TObject* source, std::int32_t x, std::int32_t y) {
    EXPECT_EQ(sender, source);
    Events.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
    // The cast holds because this handler is only ever set on a tree view.
    auto* tree = static_cast<TTreeView*>(sender);
    DropOn = tree->GetNodeAt(x, y);
  }

protected:
  ~TTreeLog() override = default;
};

// Builds a form at 400 by 300 with one tree of 200 by 150 on it, wired to the log. The pixel and
// row numbers in the tests follow from that size and a border of 2 pixels.
class TreeViewTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    // Double clicks and the delay before editing depend on time; with the virtual clock they move
    // only when a test advances it.
    UseVirtualClock();
    // Optional, so that it can be built here, after the host is chosen, and dropped in TearDown
    // before the other members go.
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &ComCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("TreeView");
    FForm->SetBounds(100, 80, 400, 300);
    // Owned by the form, so FTree dangles once a test frees FForm.
    FTree = New<TTreeView>(FForm);
    FTree->SetName("Tree");
    FTree->SetBounds(10, 10, 200, 150);
    FTree->SetParent(FForm);
    TTreeLog* log = FLog.get();
    FTree->SetOnChanging(Method<&TTreeLog::Changing>(log));
    FTree->SetOnChange(Method<&TTreeLog::Change>(log));
    FTree->SetOnEditing(Method<&TTreeLog::Editing>(log));
    FTree->SetOnEdited(Method<&TTreeLog::Edited>(log));
    FTree->SetOnDragOver(Method<&TTreeLog::DragOver>(log));
    FTree->SetOnDragDrop(Method<&TTreeLog::DragDrop>(log));
  }
  void TearDown() override { FUnits.reset(); }

  // A(A1, A2(A2a)), B, C, with A and A2 expanded.
  void Fill() {
    // AddChild appends below the given node, Add appends beside it: B lands next to A, and a null
    // node means the top level. The members are overwritten, so after a Clear a test calls this
    // again to get valid pointers.
    TTreeNodes* items = FTree->Items();
    A = items->AddChild(nullptr, "A");
    A1 = items->AddChild(A, "A1");
    A2 = items->AddChild(A, "A2");
    A2a = items->AddChild(A2, "A2a");
    B = items->Add(A, "B");
    C = items->Add(nullptr, "C");
    A->Expand(true);
  }
  // The tree takes the focus here because a click that merely gives it the focus does not count as
  // one for editing.
  void ShowForm() {
    FForm->Show();
    FTree->SetFocus();
    Application->ProcessMessages();
  }
  // DisplayRect(true) is the label, DisplayRect(false) the whole row. The node must be visible, as
  // a hidden one has an empty rectangle and so no useful centre.
  TPoint LabelCentre(TTreeNode* node) {
    const TRect r = node->DisplayRect(true);
    return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // The point is in the tree's own coordinates, as DisplayRect gives them.
  void MouseAt(THostEvent::TKind kind, TPoint at) { Mouse(kind, FTree, at.X, at.Y); }
  void ClickAt(TPoint at) {
    MouseAt(THostEvent::MouseDown, at);
    MouseAt(THostEvent::MouseUp, at);
  }
  // Clicks far enough apart not to make a double click.
  void ClickAlone(TPoint at) {
    // One second is beyond the double click time, which ends between 499 and 501 in the editing
    // test.
    AdvanceClock(1000);
    ClickAt(at);
  }
  // Where the +/- box of a node is centred.
  TPoint ButtonCentre(TTreeNode* node) {
    const TRect r = node->DisplayRect(true);
    // The box sits in the column one indent wide left of the label. For A the label starts at 21,
    // so the centre is 21 - 19 + 9 = 11.
    return Point(r.Left - FTree->Indent() + FTree->Indent() / 2, r.Top + (r.Bottom - r.Top) / 2);
  }
  // Empties the log as it hands it over, so the next check sees only what happened since.
  Strings TakeEvents() { return std::exchange(FLog->Events, {}); }

  std::optional<TUnitScope> FUnits;
  TOwned<TTreeLog> FLog = NewOwned<TTreeLog>();
  TTreeView* FTree = nullptr;
  // Set by Fill and valid until the node is deleted or the tree is cleared.
  TTreeNode* A = nullptr;
  TTreeNode* A1 = nullptr;
  TTreeNode* A2 = nullptr;
  TTreeNode* A2a = nullptr;
  TTreeNode* B = nullptr;
  TTreeNode* C = nullptr;
};

// -- defaults and form files

TEST_F(TreeViewTest, DefaultsAndFormFiles) {
  EXPECT_EQ(FTree->Indent(), 19);
  EXPECT_TRUE(FTree->HideSelection());
  EXPECT_TRUE(FTree->ShowLines());
  EXPECT_TRUE(FTree->ShowButtons());
  EXPECT_TRUE(FTree->ShowRoot());
  EXPECT_FALSE(FTree->ReadOnly());
  EXPECT_EQ(FTree->DragMode(), dmManual);
  EXPECT_TRUE(FTree->TabStop());
  EXPECT_EQ(FTree->Color(), clWindow);
  EXPECT_EQ(GetClass("TTreeView"), ClassOf<TTreeView>());

  // The log's handlers are no methods of the form, which a form file could name.
  FTree->SetOnChanging({});
  FTree->SetOnChange({});
  FTree->SetOnEditing({});
  FTree->SetOnEdited({});
  FTree->SetOnDragOver({});
  FTree->SetOnDragDrop({});
  // These four values all differ from the defaults checked above, so they must turn up in the
  // text.
  FTree->SetIndent(23);
  FTree->SetHideSelection(false);
  FTree->SetDragMode(dmAutomatic);
  FTree->SetReadOnly(true);
  const std::string written = FormFileText(FForm);
  for (const char* line : {"object Tree: TTreeView", "Indent = 23", "HideSelection = False",
                           "DragMode = dmAutomatic", "ReadOnly = True"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  // Still at their defaults, and therefore left out of the text.
  for (const char* line : {"ShowLines", "ShowRoot", "ShowButtons", "TabStop"}) {
    EXPECT_EQ(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  FreeAndNil(FForm);
  FForm = New<TForm>(Application, CreateNew);
  ReadFormFile(written, FForm);
  // Looked up by name, since FTree went with the old form. The ASSERT guards the calls through the
  // pointer below.
  auto* tree = dynamic_cast<TTreeView*>(FForm->FindComponent("Tree"));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->Indent(), 23);
  EXPECT_FALSE(tree->HideSelection());
  EXPECT_EQ(tree->DragMode(), dmAutomatic);
  EXPECT_TRUE(tree->ReadOnly());
}

// -- the node API

TEST_F(TreeViewTest, NodesKeepOrderIndexLevelAndParents) {
  Fill();
  TTreeNodes* items = FTree->Items();
  EXPECT_EQ(Layout(items->GetFirstNode()), "A(A1,A2(A2a)),B,C");
  ASSERT_EQ(items->Count(), 6);
  struct TCase {
    TTreeNode* Node;
    const char* Text;
    std::int32_t Index;
    std::int32_t Level;
    TTreeNode* Parent;
    std::int32_t Count;
  };
  // Listed depth first, parents before children, so a row's position is also its absolute index,
  // and the rows above and below are what GetPrev and GetNext must return. Index counts among
  // siblings, Level counts from 0, and Count covers direct children only: A has 2, not 3.
  const TCase cases[] = {
      {A, "A", 0, 0, nullptr, 2}, {A1, "A1", 0, 1, A, 0},   {A2, "A2", 1, 1, A, 1},
      {A2a, "A2a", 0, 2, A2, 0},  {B, "B", 1, 0, nullptr, 0}, {C, "C", 2, 0, nullptr, 0},
  };
  std::int32_t i = 0;
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(items->Item(i), row.Node);
    EXPECT_EQ((*items)[i], row.Node);
    EXPECT_EQ(row.Node->Text(), row.Text);
    EXPECT_EQ(row.Node->Index(), row.Index);
    EXPECT_EQ(row.Node->Level(), row.Level);
    EXPECT_EQ(row.Node->Parent(), row.Parent);
    EXPECT_EQ(row.Node->Count(), row.Count);
    EXPECT_EQ(row.Node->HasChildren(), row.Count > 0);
    // GetNext climbs out of a finished subtree: after A2a comes B, and after C comes null.
    EXPECT_EQ(row.Node->GetNext(), i + 1 < 6 ? cases[i + 1].Node : nullptr);
    EXPECT_EQ(row.Node->GetPrev(), i > 0 ? cases[i - 1].Node : nullptr);
    ++i;
  }
  // Valid indexes run from 0 to 5 in the whole tree, and from 0 to 1 below A.
  EXPECT_THROW(items->Item(6), EListError);
  EXPECT_THROW(items->Item(-1), EListError);
  EXPECT_THROW(A->Item(2), EListError);
  EXPECT_EQ(A->Item(1), A2);
  EXPECT_TRUE(A2a->HasAsParent(A));
  EXPECT_TRUE(A2a->HasAsParent(A2));
  EXPECT_FALSE(A2->HasAsParent(A2a));
  EXPECT_FALSE(B->HasAsParent(A));
  // A node does not count as its own parent.
  EXPECT_FALSE(A->HasAsParent(A));

  int data = 0;
  TTreeNode* withData = items->AddChildObject(A2a, "D", &data);
  EXPECT_EQ(withData->Data(), &data);
  // Added beside D, so E shares its parent A2a.
  EXPECT_EQ(items->AddObject(withData, "E", &data)->Parent(), A2a);
  EXPECT_EQ(Layout(items->GetFirstNode()), "A(A1,A2(A2a(D,E))),B,C");
}

TEST_F(TreeViewTest, VisibleRowsFollowExpanding) {
  Fill();
  // False closes this node alone; true, as with Expand, goes through the whole subtree.
  A2->Collapse(false);
  EXPECT_FALSE(A2a->IsVisible());
  EXPECT_TRUE(IsRectEmpty(A2a->DisplayRect(true)));
  EXPECT_EQ(A2->GetNextVisible(), B);
  EXPECT_EQ(B->GetPrevVisible(), A2);
  A->Collapse(false);
  // Closing A takes A1 and A2 out of the rows as well, so B follows directly.
  EXPECT_EQ(A->GetNextVisible(), B);
  EXPECT_TRUE(IsRectEmpty(A2->DisplayRect(false)));
  // Expanding all of A shows A2a again; a node without children is never expanded.
  A->Expand(true);
  EXPECT_TRUE(A2->Expanded());
  EXPECT_TRUE(A2a->IsVisible());
  // A1 has no children, so this has no effect.
  A1->Expand(false);
  EXPECT_FALSE(A1->Expanded());
  // Rows lie one item height apart; the label starts a level further in.
  const TRect a = A->DisplayRect(true);
  const TRect a1 = A1->DisplayRect(true);
  const TRect b = B->DisplayRect(true);
  EXPECT_EQ(a1.Top - a.Top, FTree->ItemHeight());
  // A1, A2 and A2a lie between them, so B is the fourth row below A.
  EXPECT_EQ(b.Top - a.Top, 4 * FTree->ItemHeight());
  EXPECT_EQ(a1.Left - a.Left, 19);
  // The hit test takes the whole row, here 40 pixels right of the label, while a point below the
  // last row gives null.
  EXPECT_EQ(FTree->GetNodeAt(a1.Right + 40, a1.Top + 1), A1);
  EXPECT_EQ(FTree->GetNodeAt(5, C->DisplayRect(true).Bottom + 1), nullptr);
  const TRect row = A1->DisplayRect(false);
  EXPECT_EQ(row.Top, a1.Top);
  // The width of 200 less the border of 2 on either side.
  EXPECT_EQ(row.Right - row.Left, 200 - 4);
  // Without lines and buttons for the top level, its labels start at the border.
  EXPECT_EQ(a.Left, 2 + 19);
  // Drops one indent from every level: A moves from 21 to 2, and A1 from 40 to 21.
  FTree->SetShowRoot(false);
  EXPECT_EQ(A->DisplayRect(true).Left, 2);
  EXPECT_EQ(A1->DisplayRect(true).Left, 2 + 19);
}

TEST_F(TreeViewTest, MoveToPlacesTheNodeForEachMode) {
  struct TCase {
    const char* Node;
    const char* Destination;  // nullptr: the top level
    TNodeAttachMode Mode;
    const char* Layout;
  };
  // A null destination stands for the top level, where naInsert has nothing to go before and so
  // appends. With a destination, naAdd and naAddFirst make the node its last or first sibling,
  // naAddChild and naAddChildFirst its last or first child, and naInsert puts it just before. B
  // moved to A1 with naAdd thus ends as the last child of A.
  const TCase cases[] = {
      {"B", "A1", naAdd, "A(A1,A2(A2a),B),C"},
      {"B", "A2", naAddFirst, "A(B,A1,A2(A2a)),C"},
      {"C", "A", naAddChild, "A(A1,A2(A2a),C),B"},
      {"C", "A2", naAddChildFirst, "A(A1,A2(C,A2a)),B"},
      {"A2", "B", naInsert, "A(A1),A2(A2a),B,C"},
      {"A2", "A1", naInsert, "A(A2(A2a),A1),B,C"},
      {"A1", "A2", naInsert, "A(A1,A2(A2a)),B,C"},
      {"A1", "C", naAdd, "A(A2(A2a)),B,C,A1"},
      {"B", nullptr, naInsert, "A(A1,A2(A2a)),C,B"},
      {"B", nullptr, naAddFirst, "B,A(A1,A2(A2a)),C"},
      {"A", nullptr, naAddChild, "B,C,A(A1,A2(A2a))"},
      // Into its own subtree: nothing moves.
      {"A", "A2a", naAddChild, "A(A1,A2(A2a)),B,C"},
      {"A", "A", naInsert, "A(A1,A2(A2a)),B,C"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Node) + " " + std::string(EnumInfo<TNodeAttachMode>().NameOf(row.Mode)));
    // Each row starts from a fresh tree. That is why the table holds names and not pointers, which
    // Clear would leave dangling.
    FTree->Items()->Clear();
    Fill();
    auto find = [this](const char* name) -> TTreeNode* {
      // Passes a null name on as a null destination.
      if (!name) return nullptr;
      for (std::int32_t i = 0; i < FTree->Items()->Count(); ++i) {
        if (FTree->Items()->Item(i)->Text() == name) return FTree->Items()->Item(i);
      }
      return nullptr;
    };
    TTreeNode* node = find(row.Node);
    node->MoveTo(find(row.Destination), row.Mode);
    EXPECT_EQ(Layout(FTree->Items()->GetFirstNode()), row.Layout);
    // The level must follow the new parent, also where the move was refused.
    EXPECT_EQ(node->Level(), node->Parent() ? node->Parent()->Level() + 1 : 0);
  }
}

TEST_F(TreeViewTest, DeleteTakesTheSubtree) {
  Fill();
  A2->Delete();
  EXPECT_EQ(Layout(FTree->Items()->GetFirstNode()), "A(A1),B,C");
  // A2 took A2a with it: 6 - 2 = 4.
  EXPECT_EQ(FTree->Items()->Count(), 4);
  FTree->Items()->Delete(A);
  EXPECT_EQ(Layout(FTree->Items()->GetFirstNode()), "B,C");
  // B moves up to index 0 once A is gone.
  EXPECT_EQ(B->Index(), 0);
  FTree->Items()->AddChild(C, "C1");
  // Removes C1 and leaves C itself.
  C->DeleteChildren();
  EXPECT_FALSE(C->HasChildren());
  FTree->Items()->Clear();
  EXPECT_EQ(FTree->Items()->Count(), 0);
  EXPECT_EQ(FTree->Items()->GetFirstNode(), nullptr);
}

// -- selection

TEST_F(TreeViewTest, ProgramSelectionRunsChangingThenChange) {
  Fill();
  // True closes A2 as well, so both parents have to open again below.
  A->Collapse(true);
  FTree->SetSelected(A2a);
  EXPECT_EQ(TakeEvents(), (Strings{"changing A2a", "change A2a"}));
  EXPECT_TRUE(A2a->Selected());
  // Its parents open to show it.
  EXPECT_TRUE(A->Expanded());
  EXPECT_TRUE(A2->Expanded());
  // Already selected: neither event runs.
  FTree->SetSelected(A2a);
  EXPECT_EQ(TakeEvents(), Strings{});
  // Selected again after it moved under a collapsed parent, it is shown
  // again: no change is reported.
  B->Collapse(false);
  A2a->MoveTo(B, naAddChild);
  // A precondition: gaining a child has not opened B, so A2a is hidden when it is selected again.
  ASSERT_FALSE(B->Expanded());
  A2a->SetSelected(true);
  EXPECT_TRUE(B->Expanded());
  EXPECT_EQ(TakeEvents(), Strings{});
  B->SetSelected(true);
  EXPECT_EQ(TakeEvents(), (Strings{"changing B", "change B"}));
  FLog->AllowChange = false;
  // The refusal comes after "changing C" is logged; "change" never runs and B stays selected.
  FTree->SetSelected(C);
  EXPECT_EQ(TakeEvents(), Strings{"changing C"});
  EXPECT_EQ(FTree->Selected(), B);
  FLog->AllowChange = true;
  // Deselecting the selected node selects null, and goes through both events like any other
  // change.
  B->SetSelected(false);
  EXPECT_EQ(TakeEvents(), (Strings{"changing nil", "change nil"}));
  EXPECT_EQ(FTree->Selected(), nullptr);
}

TEST_F(TreeViewTest, DeletingTheSelectionSelectsANeighbour) {
  struct TCase {
    const char* Selected;
    const char* Deleted;
    const char* Then;
  };
  // Then is the node that should be selected after the deletion.
  const TCase cases[] = {
      {"A1", "A1", "A2"},    // the next sibling
      {"C", "C", "B"},       // else the previous one
      {"A2a", "A2a", "A2"},  // else the parent
      {"A2a", "A", "B"},     // a parent of the selection: its neighbour
      {"B", "A", "B"},       // another node: the selection stays
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Selected) + " " + row.Deleted);
    FTree->Items()->Clear();
    Fill();
    for (std::int32_t i = 0; i < FTree->Items()->Count(); ++i) {
      if (FTree->Items()->Item(i)->Text() == row.Selected) FTree->SetSelected(FTree->Items()->Item(i));
    }
    TTreeNode* deleted = nullptr;
    for (std::int32_t i = 0; i < FTree->Items()->Count(); ++i) {
      if (FTree->Items()->Item(i)->Text() == row.Deleted) deleted = FTree->Items()->Item(i);
    }
    // Drops the entries made by selecting the node, leaving those of the deletion.
    TakeEvents();
    deleted->Delete();
    EXPECT_EQ(NameOf(FTree->Selected()), row.Then);
    // If the selection is the same as before, no event may run, as when A goes while B is
    // selected. Otherwise both run for the new node: with A1 deleted, "changing A2" and "change
    // A2".
    const Strings expected = std::string(row.Selected) == row.Then
                                 ? Strings{}
                                 : Strings{std::string("changing ") + row.Then, std::string("change ") + row.Then};
    EXPECT_EQ(TakeEvents(), expected);
  }
  // The last node goes: nothing is selected, and that is a change.
  FTree->Items()->Clear();
  TTreeNode* only = FTree->Items()->Add(nullptr, "Only");
  FTree->SetSelected(only);
  TakeEvents();
  only->Delete();
  // There is no node to ask about, so "changing" is skipped and only the change to nil is
  // reported.
  EXPECT_EQ(TakeEvents(), Strings{"change nil"});
  // Clearing drops the selection once.
  Fill();
  FTree->SetSelected(A2);
  TakeEvents();
  FTree->Items()->Clear();
  EXPECT_EQ(TakeEvents(), Strings{"change nil"});
  EXPECT_EQ(FTree->Selected(), nullptr);
  // A refused change leaves nothing selected either.
  Fill();
  FTree->SetSelected(B);
  FLog->AllowChange = false;
  TakeEvents();
  B->Delete();
  // The handler refuses C, but B is going anyway and cannot stay selected, so the selection falls
  // to nil and that is reported.
  EXPECT_EQ(TakeEvents(), (Strings{"changing C", "change nil"}));
  EXPECT_EQ(FTree->Selected(), nullptr);
}

TEST_F(TreeViewTest, CollapsingAboveTheSelectionSelectsTheCollapsedNode) {
  Fill();
  FTree->SetSelected(A2a);
  TakeEvents();
  // A2a sits two levels down. The selection goes to A, the node that was closed, and not to its
  // direct parent A2, which is hidden too.
  A->Collapse(false);
  EXPECT_EQ(TakeEvents(), (Strings{"changing A", "change A"}));
  EXPECT_EQ(FTree->Selected(), A);
}

// -- keys and the mouse

TEST_F(TreeViewTest, KeysMoveTheSelectionAndExpand) {
  Fill();
  // The start: A open, A2 closed, A selected.
  A2->Collapse(false);
  ShowForm();
  FTree->SetSelected(A);
  TakeEvents();
  struct TCase {
    std::uint32_t Key;
    const char* Selected;
    const char* Layout;  // the expanded nodes after the key
  };
  // Lists open nodes even when they are hidden below a closed parent.
  auto expanded = [this] {
    std::string text;
    for (std::int32_t i = 0; i < FTree->Items()->Count(); ++i) {
      if (FTree->Items()->Item(i)->Expanded()) text += FTree->Items()->Item(i)->Text() + " ";
    }
    return text;
  };
  // The steps build on each other, each starting where the one before ended. Right opens a closed
  // node without moving, and on an open one goes to its first child; Left closes an open node,
  // else goes to the parent. Closing A with VK_SUBTRACT leaves A2 marked open, so VK_ADD brings
  // A2a back into view. The six rows fit the tree, so a page down reaches C. At either end the
  // selection stays.
  const TCase cases[] = {
      {VK_DOWN, "A1", "A "},      {VK_DOWN, "A2", "A "},     {VK_RIGHT, "A2", "A A2 "},
      {VK_RIGHT, "A2a", "A A2 "}, {VK_DOWN, "B", "A A2 "},   {VK_END, "C", "A A2 "},
      {VK_DOWN, "C", "A A2 "},    {VK_HOME, "A", "A A2 "},   {VK_UP, "A", "A A2 "},
      {VK_NEXT, "C", "A A2 "},    {VK_PRIOR, "A", "A A2 "},  {VK_SUBTRACT, "A", "A2 "},
      {VK_DOWN, "B", "A2 "},      {VK_UP, "A", "A2 "},       {VK_ADD, "A", "A A2 "},
      {VK_END, "C", "A A2 "},     {VK_UP, "B", "A A2 "},     {VK_UP, "A2a", "A A2 "},
      {VK_LEFT, "A2", "A A2 "},   {VK_LEFT, "A2", "A "},     {VK_LEFT, "A", "A "},
      {VK_LEFT, "A", ""},
  };
  int step = 0;
  for (const TCase& row : cases) {
    SCOPED_TRACE(step++);
    Press(row.Key);
    EXPECT_EQ(NameOf(FTree->Selected()), row.Selected);
    EXPECT_EQ(expanded(), row.Layout);
  }
  // The user's changes run the same events.
  FLog->Events.clear();
  // The last step closed A, so the next row down is B.
  Press(VK_DOWN);
  EXPECT_EQ(TakeEvents(), (Strings{"changing B", "change B"}));
  FLog->AllowChange = false;
  Press(VK_DOWN);
  EXPECT_EQ(NameOf(FTree->Selected()), "B");
}

TEST_F(TreeViewTest, ClicksSelectAndToggle) {
  Fill();
  ShowForm();
  ClickAt(LabelCentre(A2a));
  EXPECT_EQ(FTree->Selected(), A2a);
  EXPECT_EQ(TakeEvents(), (Strings{"changing A2a", "change A2a"}));
  // The +/- box of A2 collapses it; the selection inside moves up to A2.
  ClickAlone(ButtonCentre(A2));
  EXPECT_FALSE(A2->Expanded());
  EXPECT_EQ(FTree->Selected(), A2);
  ClickAlone(ButtonCentre(A2));
  EXPECT_TRUE(A2->Expanded());
  // A double click on a label toggles it.
  ClickAlone(LabelCentre(A));
  // No time passes after the click before, so the two make a double click, which closes A.
  ClickAt(LabelCentre(A));
  EXPECT_FALSE(A->Expanded());
  EXPECT_EQ(FTree->Selected(), A);
  // Right of a label, nothing is selected.
  TakeEvents();
  const TRect b = B->DisplayRect(true);
  // B's rectangle was read after A closed, when its row had moved up. The point is in that row but
  // past the label, and clicks select by label.
  ClickAlone(Point(b.Right + 30, b.Top + 2));
  EXPECT_EQ(FTree->Selected(), A);
  EXPECT_EQ(TakeEvents(), Strings{});
  EXPECT_FALSE(FTree->IsEditing());
}

// -- editing labels

TEST_F(TreeViewTest, EditingEndsThroughOnEditedOrIsDropped) {
  Fill();
  ShowForm();
  FTree->SetSelected(B);
  TakeEvents();
  Press(VK_F2);
  ASSERT_TRUE(FTree->IsEditing());
  // The same editor is checked again after the editing has ended, when it is hidden and not freed.
  TEdit* editor = FTree->Editor();
  EXPECT_TRUE(editor->Visible());
  EXPECT_TRUE(editor->Focused());
  EXPECT_EQ(editor->Text(), "B");
  // The whole text is selected, so the first key typed replaces it.
  EXPECT_EQ(editor->SelLength(), 1);
  Press('X', VK_SHIFT);
  Press('Y', VK_SHIFT);
  FLog->EditedTo = "Z";
  Press(VK_RETURN);
  // OnEdited gets the typed text, and what it leaves in the string becomes the node's text.
  EXPECT_EQ(TakeEvents(), (Strings{"editing B", "edited B XY"}));
  EXPECT_EQ(B->Text(), "Z");
  EXPECT_FALSE(FTree->IsEditing());
  EXPECT_FALSE(editor->Visible());
  EXPECT_TRUE(FTree->Focused());

  // Escape drops what was typed.
  FLog->EditedTo.clear();
  Press(VK_F2);
  Press('Q', VK_SHIFT);
  Press(VK_ESCAPE);
  // No "edited" entry: the handler is not asked about dropped text. The node is logged as Z, its
  // name since the first edit.
  EXPECT_EQ(TakeEvents(), Strings{"editing Z"});
  EXPECT_EQ(B->Text(), "Z");
  EXPECT_FALSE(FTree->IsEditing());
  // Escape went to the editor and did not close the form.
  EXPECT_EQ(FForm, Screen->ActiveForm());

  // OnEditing may refuse; a read-only tree never asks.
  FLog->AllowEdit = false;
  Press(VK_F2);
  EXPECT_EQ(TakeEvents(), Strings{"editing Z"});
  EXPECT_FALSE(FTree->IsEditing());
  FLog->AllowEdit = true;
  // Deleting the edited node drops the editing.
  Press(VK_F2);
  ASSERT_TRUE(FTree->IsEditing());
  B->Delete();
  EXPECT_FALSE(FTree->IsEditing());
  EXPECT_FALSE(editor->Visible());
  // Again no "edited". C is selected as the next neighbour once B is gone.
  EXPECT_EQ(TakeEvents(), (Strings{"editing Z", "changing C", "change C"}));
  FTree->SetReadOnly(true);
  Press(VK_F2);
  // Not even "editing" is logged, so the read-only check comes before the event.
  EXPECT_EQ(TakeEvents(), Strings{});
}

TEST_F(TreeViewTest, AClickOnTheSelectedLabelEditsAfterTheDoubleClickTime) {
  Fill();
  ShowForm();
  // This click selects C; only a click on a label that is already selected asks for editing.
  ClickAlone(LabelCentre(C));
  EXPECT_FALSE(FTree->IsEditing());
  // A second click, not a double one: editing starts once the time has passed.
  ClickAlone(LabelCentre(C));
  EXPECT_FALSE(FTree->IsEditing());
  // One step before the limit nothing starts; 499 + 2 = 501 is past it. ProcessMessages has to run
  // after the clock moves for the delay to take effect.
  AdvanceClock(499);
  Application->ProcessMessages();
  EXPECT_FALSE(FTree->IsEditing());
  AdvanceClock(2);
  Application->ProcessMessages();
  ASSERT_TRUE(FTree->IsEditing());
  EXPECT_EQ(FTree->Editor()->Text(), "C");
  // Clicking back into the tree ends the editing and keeps the text.
  TakeEvents();
  // The editing ends first, with "edited C C" logged even though nothing was typed, and then the
  // click selects A.
  ClickAlone(LabelCentre(A));
  EXPECT_FALSE(FTree->IsEditing());
  EXPECT_EQ(TakeEvents(), (Strings{"edited C C", "changing A", "change A"}));
  // A double click on the selected label toggles it and edits nothing.
  ClickAlone(LabelCentre(A));
  // The first click on the selected label would start editing after the delay; the second makes it
  // a double click and calls that off. The clock then moves well past the delay to show that
  // nothing is still pending.
  ClickAt(LabelCentre(A));
  AdvanceClock(1000);
  Application->ProcessMessages();
  EXPECT_FALSE(FTree->IsEditing());
  EXPECT_FALSE(A->Expanded());
  // The click that focuses the tree only focuses it, even on the selected label.
  TEdit* other = New<TEdit>(FForm);
  // Placed right of the tree, which ends at 210, so the two do not overlap.
  other->SetBounds(250, 10, 100, 21);
  other->SetParent(FForm);
  other->SetFocus();
  ClickAlone(LabelCentre(A));
  AdvanceClock(1000);
  Application->ProcessMessages();
  EXPECT_TRUE(FTree->Focused());
  EXPECT_FALSE(FTree->IsEditing());
}

// -- dragging

TEST_F(TreeViewTest, AutomaticDragRunsDragOverAndDragDrop) {
  Fill();
  FTree->SetDragMode(dmAutomatic);
  ShowForm();
  const TPoint from = LabelCentre(C);
  MouseAt(THostEvent::MouseDown, from);
  // The press alone selects the node, before it is known whether a drag follows.
  EXPECT_EQ(FTree->Selected(), C);
  TakeEvents();
  // A small move is no drag yet.
  MouseAt(THostEvent::MouseMove, Point(from.X + 2, from.Y - 2));
  // Two pixels each way stay below the distance that starts a drag.
  EXPECT_EQ(TakeEvents(), Strings{});
  const TPoint over = LabelCentre(A1);
  // One pixel below the next point, so that the second move is a real one. The first enters the
  // tree and gives dsDragEnter, the second dsDragMove.
  MouseAt(THostEvent::MouseMove, Point(over.X, over.Y + 1));
  MouseAt(THostEvent::MouseMove, over);
  const std::string at = std::to_string(over.X) + "," + std::to_string(over.Y);
  EXPECT_EQ(TakeEvents(), (Strings{"over " + std::to_string(over.X) + "," + std::to_string(over.Y + 1) +
                                       " dsDragEnter",
                                   "over " + at + " dsDragMove"}));
  EXPECT_EQ(FTree->DropTarget(), A1);
  EXPECT_TRUE(A1->DropTarget());
  MouseAt(THostEvent::MouseUp, over);
  EXPECT_EQ(TakeEvents(), Strings{"drop " + at});
  EXPECT_EQ(FLog->DropOn, A1);
  // The drop clears the target. The log's handler moves no node, so C stays selected where it was.
  EXPECT_EQ(FTree->DropTarget(), nullptr);
  EXPECT_FALSE(FTree->IsEditing());
  EXPECT_EQ(FTree->Selected(), C);
}

TEST_F(TreeViewTest, RefusedOrCancelledDragsDropNothing) {
  Fill();
  FTree->SetDragMode(dmAutomatic);
  ShowForm();
  const TPoint from = LabelCentre(C);
  const TPoint over = LabelCentre(B);
  // Not accepted: no drop target, no drop.
  FLog->Accept = false;
  MouseAt(THostEvent::MouseDown, from);
  MouseAt(THostEvent::MouseMove, over);
  // A refused position is never marked as the target, though OnDragOver has run for it.
  EXPECT_EQ(FTree->DropTarget(), nullptr);
  MouseAt(THostEvent::MouseUp, over);
  TakeEvents();
  EXPECT_EQ(FLog->DropOn, nullptr);
  // Escape stops an accepted drag; the release drops nothing.
  FLog->Accept = true;
  // Keeps the next press from joining the last one as a double click.
  AdvanceClock(1000);
  MouseAt(THostEvent::MouseDown, from);
  MouseAt(THostEvent::MouseMove, over);
  EXPECT_EQ(FTree->DropTarget(), B);
  Press(VK_ESCAPE);
  EXPECT_EQ(FTree->DropTarget(), nullptr);
  MouseAt(THostEvent::MouseUp, over);
  // Other entries may remain from the drag itself, so only those of a drop are ruled out.
  for (const std::string& event : TakeEvents()) EXPECT_EQ(event.find("drop"), std::string::npos) << event;
  // A manual tree does not drag.
  FTree->SetDragMode(dmManual);
  AdvanceClock(1000);
  MouseAt(THostEvent::MouseDown, from);
  MouseAt(THostEvent::MouseMove, over);
  MouseAt(THostEvent::MouseUp, over);
  // C was selected already, so the press causes no selection events either, and the log stays
  // empty.
  EXPECT_EQ(TakeEvents(), Strings{});
}

// A drop as the effect editor makes it: more than 10 pixels right of the
// target's text makes the dragged node its last child, otherwise it goes
// before the target.
class TDropMover : public TObject {
  QK_CLASS(TDropMover, TObject)
public:
  void DragDrop(TObject* sender, TObject*, std::int32_t x, std::int32_t y) {
    auto* tree = static_cast<TTreeView*>(sender);
    TTreeNode* target = tree->GetNodeAt(x, y);
    // The press that starts a drag selects its node, so the selected node is the dragged one.
    TTreeNode* moved = tree->Selected();
    // A drop below the last row has no target and moves nothing.
    if (!target || !moved) return;
    // The bound is strict: with the label ending at 60, x at 71 makes a child and x at 70 inserts
    // before the target.
    moved->MoveTo(target, x > target->DisplayRect(true).Right + 10 ? naAddChild : naInsert);
    // Selecting it again opens the new parent if that was closed, so the moved node stays in view.
    moved->SetSelected(true);
  }

protected:
  ~TDropMover() override = default;
};

TEST_F(TreeViewTest, ADropSeesTheCoordinatesOfTheRows) {
  Fill();
  FTree->SetDragMode(dmAutomatic);
  TOwned<TDropMover> mover = NewOwned<TDropMover>();
  FTree->SetOnDragDrop(Method<&TDropMover::DragDrop>(mover.get()));
  ShowForm();
  auto drag = [this](TTreeNode* node, TPoint to) {
    AdvanceClock(1000);
    MouseAt(THostEvent::MouseDown, LabelCentre(node));
    MouseAt(THostEvent::MouseMove, to);
    MouseAt(THostEvent::MouseUp, to);
  };
  const TRect a1 = A1->DisplayRect(true);
  // Eleven pixels past the label, just over the bound, so C becomes a child of A1.
  drag(C, Point(a1.Right + 11, a1.Top + 3));
  EXPECT_EQ(Layout(FTree->Items()->GetFirstNode()), "A(A1(C),A2(A2a)),B");
  // Read after the first drop, because C now takes a row above B and has pushed it down.
  const TRect b = B->DisplayRect(true);
  // Exactly ten pixels is not past the bound, so A2 goes before B and takes A2a along.
  drag(A2, Point(b.Right + 10, b.Top + 3));
  EXPECT_EQ(Layout(FTree->Items()->GetFirstNode()), "A(A1(C)),A2(A2a),B");
  EXPECT_EQ(FTree->Selected(), A2);
  // Leaving the tree ends the drop target; a release outside drops nothing.
  TakeEvents();
  AdvanceClock(1000);
  MouseAt(THostEvent::MouseDown, LabelCentre(B));
  MouseAt(THostEvent::MouseMove, LabelCentre(A));
  EXPECT_EQ(FTree->DropTarget(), A);
  // The tree is 200 wide, so this point is outside, yet the tree still gets the moves while the
  // button is down.
  MouseAt(THostEvent::MouseMove, Point(250, 20));
  EXPECT_EQ(FTree->DropTarget(), nullptr);
  MouseAt(THostEvent::MouseUp, Point(250, 20));
  // The drop handler here is the mover, which logs nothing, so it is the unchanged layout that
  // shows no drop ran.
  EXPECT_EQ(Layout(FTree->Items()->GetFirstNode()), "A(A1(C)),A2(A2a),B");
  const Strings events = TakeEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "over 250,20 dsDragLeave");
}

// -- painting

TEST_F(TreeViewTest, PaintsTheSelectionButtonsAndLines) {
  Fill();
  // Closed, so that its box shows a plus.
  A2->Collapse(false);
  TEdit* other = New<TEdit>(FForm);
  other->SetBounds(250, 10, 100, 21);
  other->SetParent(FForm);
  ShowForm();
  FTree->SetSelected(B);
  const TRect b = B->DisplayRect(true);
  const TPoint inB = Point(b.Left + 1, b.Top + 2);  // inside the label, left of the text
  EXPECT_EQ(PixelAt(FTree, inB.X, inB.Y), Sys(COLOR_HIGHLIGHT));
  // Just right of the label the row keeps the window colour: the highlight covers the label only.
  EXPECT_EQ(PixelAt(FTree, b.Right + 3, b.Top + 2), Sys(COLOR_WINDOW));
  EXPECT_GT(Count(FTree, b, Sys(COLOR_HIGHLIGHTTEXT)), 0);
  // Unfocused: hidden by default, in the button face otherwise.
  other->SetFocus();
  EXPECT_EQ(PixelAt(FTree, inB.X, inB.Y), Sys(COLOR_WINDOW));
  FTree->SetHideSelection(false);
  EXPECT_EQ(PixelAt(FTree, inB.X, inB.Y), Sys(COLOR_BTNFACE));
  EXPECT_GT(Count(FTree, b, Sys(COLOR_WINDOWTEXT)), 0);

  // A2's box: shadow frame, the minus, and the plus's arm while collapsed.
  const TPoint box = ButtonCentre(A2);
  // The box is 9 pixels wide: its frame lies 4 from the centre, and its inside starts at 3.
  EXPECT_EQ(PixelAt(FTree, box.X - 4, box.Y - 4), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(FTree, box.X + 4, box.Y + 4), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(FTree, box.X - 3, box.Y - 3), Sys(COLOR_WINDOW));
  // The bar from -2 to +2 is the minus, drawn whether open or closed. The pixel 2 above the centre
  // belongs to the plus, and goes back to the window colour once A2 opens.
  EXPECT_EQ(PixelAt(FTree, box.X - 2, box.Y), Sys(COLOR_WINDOWTEXT));
  EXPECT_EQ(PixelAt(FTree, box.X + 2, box.Y), Sys(COLOR_WINDOWTEXT));
  EXPECT_EQ(PixelAt(FTree, box.X, box.Y - 2), Sys(COLOR_WINDOWTEXT));
  A2->Expand(false);
  EXPECT_EQ(PixelAt(FTree, box.X, box.Y - 2), Sys(COLOR_WINDOW));
  EXPECT_EQ(PixelAt(FTree, box.X - 2, box.Y), Sys(COLOR_WINDOWTEXT));
  FTree->SetShowButtons(false);
  EXPECT_EQ(PixelAt(FTree, box.X - 4, box.Y - 4), Sys(COLOR_WINDOW));
  FTree->SetShowButtons(true);
  // A1 has no box, only the dotted line: every other pixel across its column.
  const TPoint a1 = ButtonCentre(A1);
  // A strip 8 pixels wide and 1 high; a dot on every other pixel gives 4, wherever the pattern
  // starts.
  const int dots = Count(FTree, Rect(a1.X + 1, a1.Y, a1.X + 9, a1.Y + 1), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(dots, 4);
  // Where the inside corner of a box would be there is plain window colour, as A1 has no children.
  EXPECT_EQ(PixelAt(FTree, a1.X - 3, a1.Y - 3), Sys(COLOR_WINDOW));
  FTree->SetShowLines(false);
  EXPECT_EQ(Count(FTree, Rect(a1.X + 1, a1.Y, a1.X + 9, a1.Y + 1), Sys(COLOR_BTNSHADOW)), 0);
  FTree->SetShowLines(true);
  // The sunken border.
  EXPECT_EQ(PixelAt(FTree, 0, 0), Sys(COLOR_BTNSHADOW));
  // The last pixel of the 200 by 150 tree; the light edge is bottom right and the dark one top
  // left.
  EXPECT_EQ(PixelAt(FTree, 199, 149), Sys(COLOR_BTNHIGHLIGHT));

  // The drop target in the highlight colours.
  FTree->SetDragMode(dmAutomatic);
  const TPoint from = LabelCentre(C);
  MouseAt(THostEvent::MouseDown, from);
  MouseAt(THostEvent::MouseMove, LabelCentre(A1));
  const TRect target = A1->DisplayRect(true);
  EXPECT_EQ(PixelAt(FTree, target.Left + 1, target.Top + 2), Sys(COLOR_HIGHLIGHT));
  MouseAt(THostEvent::MouseUp, LabelCentre(A1));
  // The release ends the drop target, and A1 is not the selected node, so its label returns to the
  // window colour.
  EXPECT_EQ(PixelAt(FTree, target.Left + 1, target.Top + 2), Sys(COLOR_WINDOW));
}

TEST_F(TreeViewTest, TheSelectionStaysInView) {
  // Far more rows than fit into 150 pixels, so the tree must scroll and show its bar.
  for (int i = 0; i < 30; ++i) FTree->Items()->Add(nullptr, "N" + std::to_string(i));
  ShowForm();
  TTreeNode* last = FTree->Items()->Item(29);
  FTree->SetSelected(last);
  const TRect r = last->DisplayRect(true);
  // The row must lie between the borders, from 2 to 148.
  EXPECT_LE(r.Bottom, 150 - 2);
  EXPECT_GE(r.Top, 2);
  // The hit test has to count the scrolled rows too, or this point would give a node near the top.
  EXPECT_EQ(FTree->GetNodeAt(r.Left + 1, r.Top + 1), last);
  Press(VK_HOME);
  TTreeNode* first = FTree->Items()->Item(0);
  EXPECT_EQ(first->DisplayRect(true).Top, 2);
  // The side scroll bar takes the right edge of the rows and scrolls them.
  const TRect row = first->DisplayRect(false);
  EXPECT_EQ(row.Right, 200 - 2 - ScrollBarWidth);
  // A point on the bar belongs to no row.
  EXPECT_EQ(FTree->GetNodeAt(row.Right + 2, row.Top + 1), nullptr);
  const std::int32_t height = FTree->ItemHeight();
  ClickAt(Point(200 - 2 - ScrollBarWidth / 2, 150 - 2 - ScrollBarWidth / 2));  // the down arrow
  // One click on the arrow scrolls by one row, which puts the first row above the border.
  // Scrolling leaves the selection alone, even when its row goes out of view.
  EXPECT_EQ(first->DisplayRect(true).Top, 2 - height);
  EXPECT_EQ(FTree->Selected(), first);
  // The bar is painted here, halfway up its column.
  EXPECT_NE(PixelAt(FTree, 200 - 2 - ScrollBarWidth / 2, 60), Sys(COLOR_WINDOW));
  // Fewer rows than fit: the bar goes and the rows take the width again.
  while (FTree->Items()->Count() > 3) FTree->Items()->Item(3)->Delete();
  // The scroll position goes back to the top by itself once the remaining three rows fit.
  EXPECT_EQ(first->DisplayRect(true).Top, 2);
  EXPECT_EQ(first->DisplayRect(false).Right, 200 - 2);
}

}  // namespace
