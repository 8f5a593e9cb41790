# The document viewers the file viewer picks by file kind: plain text, highlighted code,
# Markdown, notebooks converted by "jupyter", HTML pages in the embedded web view and PDF.
find_package(Qt6 REQUIRED COMPONENTS WebEngineCore WebEngineWidgets Pdf PdfWidgets)

target_sources(vardelo_app PRIVATE
  src/webview/web_page_hardening.cpp src/webview/web_page_hardening.h
  src/webview/web_page_loading.cpp src/webview/web_page_loading.h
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
    tests/document_viewers_navigation_tests.cpp
    tests/document_viewers_hostile_tests.cpp)

# The web engine and the screenshots need a real window: a virtual X server.
foreach(program web_tests viewer_screenshots)
  if(program STREQUAL "web_tests")
    set(source tests/document_viewers_web_tests.cpp)
  else()
    set(source tests/document_viewers_screenshot_tests.cpp)
  endif()
  vardelo_app_screenshots(vardelo_document_${program}
    SOURCES tests/document_viewers_test_support.h ${source}
    TIMEOUT 180 ENV QTWEBENGINE_DISABLE_SANDBOX=1)
endforeach()
