# Precompiled headers: the library and Qt headers that nearly every file of a library or test
# program includes, parsed once instead of once per file. The Qt set a library gets follows
# what it already links (Qt Core, Gui or Widgets), so no layer sees a header it could not
# include anyway. CMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them all off.

set(KELVRA_PCH_STD <algorithm> <functional> <map> <memory> <optional> <string> <string_view> <vector>)
set(KELVRA_PCH_QT_CORE ${KELVRA_PCH_STD} <QtCore/QObject> <QtCore/QPointer> <QtCore/QString>
    <QtCore/QStringList> <QtCore/QTimer> <QtCore/QVariant>)
set(KELVRA_PCH_QT_GUI ${KELVRA_PCH_QT_CORE} <QtGui/QColor> <QtGui/QFont> <QtGui/QImage> <QtGui/QKeyEvent>
    <QtGui/QPainter> <QtGui/QPainterPath>)
set(KELVRA_PCH_QT_WIDGETS ${KELVRA_PCH_QT_GUI} <QtWidgets/QAbstractButton> <QtWidgets/QBoxLayout>
    <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QScrollArea> <QtWidgets/QWidget>)
set(KELVRA_PCH_JSON ${KELVRA_PCH_STD} <nlohmann/json.hpp>)
set(KELVRA_PCH_TEST ${KELVRA_PCH_STD} <gmock/gmock.h> <gtest/gtest.h>)
# A precompiled header pays only for a target of many files: compiling one of Qt takes 18-23 s of
# CPU and 145-190 MB of disk, and each file that uses it saves 2-4 s of parsing but spends 1-3 s
# of system time mapping it. Measured break-even: 7-10 files. So a Qt library gets one from
# this many source files on (its moc file comes on top), and the Qt test programs get none (Qt
# defines macros per test program, QT_TESTCASE_BUILDDIR, so each would need its own, and a test
# program of 7 files took 33 % more CPU with its own than without).
set(KELVRA_PCH_MIN_FILES 8)

# Whether `target` links `wanted`, directly or through the libraries it links.
function(kelvra_links target wanted out_var)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    # Compared by name first: Qt's imported targets are not visible from the top folder.
    if(current STREQUAL wanted)
      set(${out_var} TRUE PARENT_SCOPE)
      return()
    endif()
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${current} ${prop})
      if(libs)
        foreach(lib IN LISTS libs)
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
          list(APPEND queue ${lib})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out_var} FALSE PARENT_SCOPE)
endfunction()

# Gives every Qt library registered by kelvra_add_library the Qt set it can use, and every plain
# test program the header of its support library. Runs once all areas are added, when every
# library's links are known.
function(kelvra_apply_pch)
  get_property(tests GLOBAL PROPERTY KELVRA_PCH_TESTS)
  foreach(pair IN LISTS tests)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 test)
    list(GET pair 1 support)
    if(support STREQUAL "kelvra_test_support_qt")
      continue()
    endif()
    # A program that links Qt is compiled position-independent (-fPIE) and GCC refuses the
    # support library's header, compiled without it: such a program precompiles its own.
    kelvra_links(${test} Qt6::Widgets widgets)
    kelvra_links(${test} Qt6::Gui gui)
    kelvra_links(${test} Qt6::Core core)
    if(widgets OR gui OR core)
      target_precompile_headers(${test} PRIVATE ${KELVRA_PCH_TEST})
    else()
      target_precompile_headers(${test} REUSE_FROM ${support})
    endif()
  endforeach()
  get_property(targets GLOBAL PROPERTY KELVRA_PCH_QT_TARGETS)
  foreach(t IN LISTS targets)
    kelvra_links(${t} Qt6::Widgets widgets)
    kelvra_links(${t} Qt6::Gui gui)
    if(widgets)
      target_precompile_headers(${t} PRIVATE ${KELVRA_PCH_QT_WIDGETS})
    elseif(gui)
      target_precompile_headers(${t} PRIVATE ${KELVRA_PCH_QT_GUI})
    else()
      target_precompile_headers(${t} PRIVATE ${KELVRA_PCH_QT_CORE})
    endif()
  endforeach()
endfunction()
