#pragma once
// The scroll bar that lists and trees draw at the side of their client area.
