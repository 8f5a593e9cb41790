# The header of an opened dataset with its details, the dataset editor and its
# copy-from picker, and link detection in plain text.
target_link_libraries(vardelo_app PUBLIC ui_common)

target_sources(vardelo_app PRIVATE
  src/platform/text_links.cpp src/platform/text_links.h
  src/screens/browser/dataset_header_model.cpp src/screens/browser/dataset_header_model.h
  src/screens/browser/dataset_header.cpp src/screens/browser/dataset_header.h
  src/screens/browser/dataset_editor_model.cpp src/screens/browser/dataset_editor_model.h
  src/screens/browser/dataset_editor.cpp src/screens/browser/dataset_editor.h
  src/screens/browser/copy_from.cpp src/screens/browser/copy_from.h
)

vardelo_app_gtest(vardelo_dataset_editor_tests
  SOURCES
    tests/dataset_editor_unit_tests.cpp)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_dataset_editor_server_tests LOOPBACK
    SOURCES
      tests/dataset_views_support.h
      tests/dataset_editor_server_tests.cpp)
endif()

# The header and the editor in real windows under a virtual X server; PNGs go to the
# build folder.
vardelo_app_screenshots(vardelo_dataset_editor_screenshots
  SOURCES tests/dataset_editor_screenshot_tests.cpp)
