# The file strip of an opened dataset with its versions, the file actions (open with the
# system, save a copy, thumbnails), the dataset header and the dataset editor.
target_link_libraries(vardelo_app PUBLIC ui_common)

target_sources(vardelo_app PRIVATE
  src/screens/browser/file_strip_model.cpp src/screens/browser/file_strip_model.h
  src/screens/browser/file_selection_widget.cpp src/screens/browser/file_selection_widget.h
)

vardelo_app_gtest(vardelo_file_strip_tests
  SOURCES
    tests/file_strip_tests.cpp)
