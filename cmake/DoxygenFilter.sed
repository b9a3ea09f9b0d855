# The headers comment in plain // lines; Doxygen reads them as the comments
# of what follows, or of what stands before them on the same line.
s|^\([[:space:]]*\)//\([^/!]\)|\1///\2|
s|^\([[:space:]]*\)//$|\1///|
s|\([;,{]\)[[:space:]]*//\([^/!]\)|\1 ///<\2|
