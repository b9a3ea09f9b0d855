# The API documentation of the public headers: `cmake --build build --target
# docs` writes it into doc/api/ of the build folder, beside the class
# reference. The target exists only where Doxygen is installed.
find_package(Doxygen QUIET)
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
if(NOT DOXYGEN_FOUND)
  message(STATUS "Doxygen not found: no docs target (apt-get install doxygen)")
  return()
endif()

set(DOXYGEN_PROJECT_NAME Vantrel)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/doc/api)
set(DOXYGEN_FILE_PATTERNS *.h *.md)
set(DOXYGEN_EXCLUDE_PATTERNS */tests/*)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR})
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR})
set(DOXYGEN_FULL_PATH_NAMES YES)
set(DOXYGEN_INPUT_FILTER "sed -f ${CMAKE_CURRENT_LIST_DIR}/DoxygenFilter.sed")
set(DOXYGEN_FILTER_SOURCE_FILES YES)
set(DOXYGEN_EXTRACT_ALL YES)
set(DOXYGEN_EXTRACT_STATIC YES)
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_MARKDOWN_SUPPORT YES)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/README.md)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_GENERATE_HTML YES)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_LOGFILE ${PROJECT_BINARY_DIR}/doc/api/warnings.log)
set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
# The object model's declaration macros: the enumerations and exceptions
# they declare are shown as such.
set(DOXYGEN_ENABLE_PREPROCESSING YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
set(DOXYGEN_PREDEFINED
    "QK_CLASS(Class,Parent)="
    "QK_PUBLISHED="
    "QK_ENUM(Name,...)=enum Name { __VA_ARGS__ }"
    "QK_EXCEPTION(Name,Parent)=class Name : public Parent {}"
    "QK_INTEGER_TYPE(Type,IdentToInt,IntToIdent)="
    "QK_DLL_EXPORT=")

set(folders)
foreach(folder platform foundation render display sound input play design)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
    list(APPEND folders ${PROJECT_SOURCE_DIR}/${folder})
  endif()
endforeach()
doxygen_add_docs(docs ${PROJECT_SOURCE_DIR}/README.md ${folders}
                 COMMENT "Writing the API documentation into doc/api/")
