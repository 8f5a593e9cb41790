# The document viewers the file viewer picks by file kind: plain text, highlighted code,
# Markdown, notebooks converted by "jupyter", HTML pages in the embedded web view and PDF.
find_package(Qt6 REQUIRED COMPONENTS WebEngineCore WebEngineWidgets Pdf PdfWidgets)

target_sources(vardelo_app PRIVATE
  src/platform/web_page_hardening.cpp src/platform/web_page_hardening.h
  src/platform/web_page_loading.cpp src/platform/web_page_loading.h
  src/screens/browser/viewers/text_reading.cpp src/screens/browser/viewers/text_reading.h
  src/screens/browser/viewers/simple_text_file_viewer.cpp src/screens/browser/viewers/simple_text_file_viewer.h
  src/screens/browser/viewers/code_languages.cpp src/screens/browser/viewers/code_languages.h
  src/screens/browser/viewers/code_highlighter.cpp src/screens/browser/viewers/code_highlighter.h
  src/screens/browser/viewers/code_viewer_widget.cpp src/screens/browser/viewers/code_viewer_widget.h
  src/screens/browser/viewers/markdown_viewer_widget.cpp src/screens/browser/viewers/markdown_viewer_widget.h
  src/screens/browser/viewers/jupyter_notebook_viewer.cpp src/screens/browser/viewers/jupyter_notebook_viewer.h
  src/screens/browser/viewers/html_navigation_policy.cpp src/screens/browser/viewers/html_navigation_policy.h
  src/screens/browser/viewers/html_file_web_viewer.cpp src/screens/browser/viewers/html_file_web_viewer.h
  src/screens/browser/viewers/pdf_viewer_widget.cpp src/screens/browser/viewers/pdf_viewer_widget.h
)
target_link_libraries(vardelo_app PUBLIC ui_common Qt6::WebEngineCore Qt6::WebEngineWidgets Qt6::Pdf Qt6::PdfWidgets)

# Reading, limits, languages, highlighting, Markdown, the notebook converter and the
# navigation policy, on the offscreen platform.
vardelo_app_gtest(vardelo_document_viewers_tests
  SOURCES
    tests/document_viewers_test_support.h
    tests/document_viewers_text_tests.cpp
    tests/document_viewers_notebook_tests.cpp
    tests/document_viewers_navigation_tests.cpp)

# The web engine and the screenshots need a real window: a virtual X server.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  foreach(program web_tests viewer_screenshots)
    set(target vardelo_document_${program})
    if(program STREQUAL "web_tests")
      set(source tests/document_viewers_web_tests.cpp)
    else()
      set(source tests/document_viewers_screenshot_tests.cpp)
    endif()
    add_executable(${target} tests/test_support.cpp tests/document_viewers_test_support.h ${source})
    target_link_libraries(${target} PRIVATE vardelo_app Qt6::Test
      GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE VARDELO_PYTHON="${VARDELO_PYTHON}"
      VARDELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VARDELO_BINARY_DIR="${CMAKE_BINARY_DIR}"
      VARDELO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    vardelo_warnings(${target})
    add_test(NAME ${target}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
        ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES TIMEOUT 180)
  endforeach()
endif()
