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
