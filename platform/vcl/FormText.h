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
//
// The text converters stop after the object's "end" and leave the input
// there; with TTextEnd::File the text is a whole form file, and anything but
// blanks after the root object's "end" is refused with its line.

#include "platform/rtl/Exceptions.h"

class TStream;

QK_EXCEPTION(EParserError, Exception);

void ObjectBinaryToText(TStream* input, TStream* output);
enum class TTextEnd { Object, File };

void ObjectTextToBinary(TStream* input, TStream* output, TTextEnd end = TTextEnd::Object);
void ObjectResourceToText(TStream* input, TStream* output);
void ObjectTextToResource(TStream* input, TStream* output, TTextEnd end = TTextEnd::Object);
