# The file strip of an opened dataset with its versions, the file actions (open with the
# system, save a copy, thumbnails), the dataset header and the dataset editor.
target_link_libraries(vardelo_app PUBLIC ui_common)

target_sources(vardelo_app PRIVATE
  src/platform/file_opener.cpp src/platform/file_opener.h
  src/gateway/thumbnail_generation.cpp src/gateway/thumbnail_generation.h
  src/screens/browser/file_actions.cpp src/screens/browser/file_actions.h
  src/screens/browser/file_strip_model.cpp src/screens/browser/file_strip_model.h
  src/screens/browser/file_selection_widget.cpp src/screens/browser/file_selection_widget.h
)

vardelo_app_gtest(vardelo_file_strip_tests
  SOURCES
    tests/file_strip_tests.cpp)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_file_actions_tests LOOPBACK
    SOURCES
      tests/file_actions_tests.cpp)
endif()

# Screenshots of an opened dataset's file strip in a real window under xvfb-run, written
# to the build folder's screenshots.
vardelo_app_screenshots(vardelo_file_strip_screenshots
  SOURCES tests/file_strip_screenshots.cpp SCREEN 1600x1000)

# Every picture decoder of the program under hostile files, with the process's peak memory:
# a program of its own so that no other test adds to that peak.
vardelo_app_gtest(vardelo_image_memory_tests
  SOURCES
    tests/hostile_images.h
    tests/image_memory_tests.cpp)
