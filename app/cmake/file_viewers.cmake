# The file viewer of a dataset tab: the download with its progress and retry, the choice of
# the view by stored type and file name, the image viewer with its copy menu and the image
# gallery.
if(TARGET data_explorer AND TARGET json_data_explorer)
  find_package(Qt6 REQUIRED COMPONENTS Concurrent)
  target_sources(vardelo_app PRIVATE
    src/screens/browser/file_viewers/image_decoding.cpp src/screens/browser/file_viewers/image_decoding.h
    src/screens/browser/file_viewers/image_gallery.cpp src/screens/browser/file_viewers/image_gallery.h
    src/screens/browser/file_viewers/image_viewer.cpp src/screens/browser/file_viewers/image_viewer.h
    src/screens/browser/file_viewers/file_visualizer.cpp src/screens/browser/file_viewers/file_visualizer.h
  )
  target_link_libraries(vardelo_app PUBLIC data_explorer json_data_explorer ui_common Qt6::Concurrent)

  # The composition root puts the viewer and the gallery into the dataset panels' slots.
  set_property(SOURCE src/startup/composition_root.cpp APPEND PROPERTY COMPILE_DEFINITIONS VARDELO_FILE_VIEWERS)

  vardelo_app_gtest(vardelo_file_viewers_tests
    SOURCES
      tests/file_viewers_choice_tests.cpp
      tests/file_viewers_image_tests.cpp
      tests/file_viewers_visualizer_tests.cpp)

  # Photos of up to 64 megapixels in the viewer and the gallery: a program of its own, as they
  # raise the process's peak memory that the tests above bound.
  vardelo_app_gtest(vardelo_file_viewers_big_photo_tests
    SOURCES tests/file_viewers_big_photo_tests.cpp)

  # The viewer and the panel's gallery against the loopback server.
  if(TARGET kaplet_fake_server AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/screens/opened_dataset/opened_datasets_panel.h)
    vardelo_app_gtest(vardelo_file_viewers_server_tests LOOPBACK
      SOURCES
        tests/dataset_views_support.h
        tests/file_viewers_server_tests.cpp)
  endif()
endif()

# Screenshots in a real window under a virtual X server.
if(TARGET data_explorer AND TARGET json_data_explorer)
  vardelo_app_screenshots(vardelo_file_viewers_screenshots
    SOURCES tests/file_viewers_screenshot_tests.cpp TIMEOUT 120)
endif()
