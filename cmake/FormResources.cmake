# Form resources: a program's (or library's) text form files stored in the
# module itself, where the framework reads them by class name.
#
#   qk_add_form_resources(<target> <form files...>)
#
# Each form file ("object MainForm: TMainForm ... end") is converted by the
# formconv tool at build time into its binary component stream ("TPF0...").
# One generated source holds the streams and the module's resource table,
# which QKResources() gives (platform/win32/Resources.h): one RT_RCDATA entry
# per form, named by the class of the form's root in upper case
# ("TMAINFORM"), which comes from the first "object"/"inherited"/"inline"
# line of the file. The source is added to the target and made again when a
# form file changes.
#
# This file also runs as the build's generator script (cmake -P), with
# QK_FORM_SOURCE set; then it writes that source and nothing else.

if(DEFINED QK_FORM_SOURCE)
  cmake_policy(VERSION 3.25)  # a script starts without the project's policies
  # The root's class name of a text form file, in upper case.
  function(qk_form_class_name form result)
    set(keyword "[Oo][Bb][Jj][Ee][Cc][Tt]|[Ii][Nn][Hh][Ee][Rr][Ii][Tt][Ee][Dd]|[Ii][Nn][Ll][Ii][Nn][Ee]")  # any case
    file(STRINGS ${form} lines REGEX "^[ \t]*(${keyword})[ \t]" LIMIT_COUNT 1)
    string(TOUPPER "${lines}" line)
    set(ident "[A-Z_][A-Z0-9_]*")
    if(NOT line MATCHES "^[ \t]*[A-Z]+[ \t]+(${ident})([ \t]*:[ \t]*(${ident}))?")
      message(FATAL_ERROR "${form}: no \"object Name: TClass\" line")
    endif()
    if(CMAKE_MATCH_3)
      set(${result} ${CMAKE_MATCH_3} PARENT_SCOPE)
    else()
      set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
  endfunction()

  # The component stream that formconv's output holds after its resource
  # header (0xFF, the type as 16 bits, the name up to a zero byte, 16 bits of
  # flags, 32 bits of size), as hexadecimal digits.
  function(qk_form_stream_hex resource result)
    file(READ ${resource} hex HEX)
    string(LENGTH "${hex}" length)
    string(SUBSTRING "${hex}" 0 6 head)
    if(NOT head STREQUAL "ff0a00")
      message(FATAL_ERROR "${resource}: not a component resource")
    endif()
    set(at 6)
    while(at LESS length)
      string(SUBSTRING "${hex}" ${at} 2 byte)
      math(EXPR at "${at} + 2")
      if(byte STREQUAL "00")
        break()
      endif()
    endwhile()
    math(EXPR at "${at} + 12")
    if(at GREATER_EQUAL length)
      message(FATAL_ERROR "${resource}: the resource header is cut short")
    endif()
    string(SUBSTRING "${hex}" ${at} -1 stream)
    string(SUBSTRING "${stream}" 0 8 signature)
    if(NOT signature STREQUAL "54504630")
      message(FATAL_ERROR "${resource}: no component stream after the resource header")
    endif()
    set(${result} ${stream} PARENT_SCOPE)
  endfunction()

  string(REPLACE "|" ";" forms "${QK_FORM_FILES}")
  string(REPLACE "|" ";" resources "${QK_FORM_RESOURCES}")
  set(arrays "")
  set(entries "")
  set(names "")
  set(index 0)
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)  # the bytes of one line of the source
  foreach(form resource IN ZIP_LISTS forms resources)
    qk_form_class_name(${form} name)
    if(name IN_LIST names)
      message(FATAL_ERROR "${form}: a second form of the class ${name}")
    endif()
    list(APPEND names ${name})
    qk_form_stream_hex(${resource} stream)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${stream}")
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    get_filename_component(file ${form} NAME)
    string(APPEND arrays "// ${file}\nconst unsigned char kForm${index}[] = {\n    ${bytes}};\n\n")
    string(APPEND entries "      {RT_RCDATA, \"${name}\", kForm${index}, sizeof kForm${index}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE ${QK_FORM_SOURCE}
"// Made by qk_add_form_resources from the target's form files; edits are lost.
#include \"platform/win32/Resources.h\"

namespace {

${arrays}}  // namespace

extern \"C\" __attribute__((visibility(\"default\"))) const TResourceEntry* QKResources() {
  static constexpr TResourceEntry table[] = {
${entries}      {},
  };
  return table;
}
")
  return()
endif()

function(qk_add_form_resources target)
  # The program's resource table is found among its exported symbols.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  # The converter: the installed package's tool, or the tree's own (which
  # the tree defines after the folders that use it).
  if(TARGET Vantrel::formconv)
    get_target_property(tool Vantrel::formconv ALIASED_TARGET)
    if(NOT tool)
      set(tool Vantrel::formconv)
    endif()
  else()
    set(tool formconv)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.forms)
  set(forms "")
  set(resources "")
  set(index 0)
  foreach(form IN LISTS ARGN)
    get_filename_component(path ${form} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(stem ${form} NAME_WE)
    set(resource ${dir}/${index}.${stem}.res)  # numbered: two folders may hold the same name
    math(EXPR index "${index} + 1")
    add_custom_command(OUTPUT ${resource}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND $<TARGET_FILE:${tool}> ${path} ${resource}
                       DEPENDS ${path} ${tool}
                       COMMENT "Converting the form file ${form}"
                       VERBATIM)
    list(APPEND forms ${path})
    list(APPEND resources ${resource})
  endforeach()
  string(REPLACE ";" "|" formList "${forms}")
  string(REPLACE ";" "|" resourceList "${resources}")
  set(source ${dir}/FormResources.cpp)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  add_custom_command(OUTPUT ${source}
                     COMMAND ${CMAKE_COMMAND} -DQK_FORM_FILES=${formList} -DQK_FORM_RESOURCES=${resourceList}
                             -DQK_FORM_SOURCE=${source} -P ${script}
                     DEPENDS ${forms} ${resources} ${script}
                     COMMENT "Storing the form files of ${target}"
                     VERBATIM)
  target_sources(${target} PRIVATE ${source})
  # The table's entries are the resource functions' records; a library that
  # holds only forms needs their header, not the library.
  set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
               INCLUDE_DIRECTORIES $<TARGET_PROPERTY:Vantrel::win32,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
