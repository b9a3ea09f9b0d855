#pragma once
// Text form files: the platform's text rendering of component streams.
//
//   object Timer: TQKTimer
//     Interval = 20
//     OnTimer = TimerTimer
//   end
//
// ObjectBinaryToText reads one component stream (from "TPF0" on) at the
// input's position and writes its text; ObjectTextToBinary reads one object
// of text and writes its component stream. The resource forms put the
// component-resource header in front of the stream, named after the root's
// class. Faults in text raise EParserError with the line number; faults in a
// binary stream raise the reader's errors.

#include "platform/rtl/Exceptions.h"

class TStream;

QK_EXCEPTION(EParserError, Exception);

void ObjectBinaryToText(TStream* input, TStream* output);
void ObjectTextToBinary(TStream* input, TStream* output);
void ObjectResourceToText(TStream* input, TStream* output);
void ObjectTextToResource(TStream* input, TStream* output);
