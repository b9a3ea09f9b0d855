#pragma once
// Steps run one after the other in a dialog's modal loop, as a user works a
// dialog. Each is queued once the one before it has run, so that what a step
// queues for a dialog it opens comes first. A dialog that the steps leave
// open is cancelled, and the test fails.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/vcl/Forms.h"

template <class TDialog>
class TModalSteps {
public:
  using TStep = std::function<void(TDialog&)>;

  // Shows the dialog modally with the steps, the last of which closes it.
  void ShowModal(TCustomForm& dialog, const std::vector<TStep>& steps) {
    FSteps = steps;
    FRun = 0;
    QueueNext();
    dialog.ShowModal();
    EXPECT_EQ(FRun, FSteps.size()) << "the dialog closed before its steps ran";
    ClearModalActions();
  }

private:
  void QueueNext() {
    if (FRun == FSteps.size()) {
      QueueModalAction([](TCustomForm& f) {
        ADD_FAILURE() << "the steps left the dialog open";
        f.SetModalResult(mrCancel);
      });
      return;
    }
    QueueModalAction([this](TCustomForm& f) {
      const TStep step = FSteps[FRun++];
      step(dynamic_cast<TDialog&>(f));
      QueueNext();
    });
  }

  std::vector<TStep> FSteps;
  std::size_t FRun = 0;
};
