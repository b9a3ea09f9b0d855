#pragma once
// The tree view of the common controls (ComCtrlsUnit registers it).

namespace qk_detail {
// Registers the tree view's classes for form files; the common controls'
// unit calls it when it starts.
void RegisterTreeViewClasses();
}  // namespace qk_detail
