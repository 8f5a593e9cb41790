# The dataset panel's HDF5 metadata side panel with its metadata view, and the large
# preview of a dataset thumbnail over the tab strip.
target_sources(vardelo_app PRIVATE
  src/screens/opened_dataset/metadata_side_panel.cpp src/screens/opened_dataset/metadata_side_panel.h
  src/screens/browser/thumbnail_preview/thumbnail_preview.cpp src/screens/browser/thumbnail_preview/thumbnail_preview.h
)

vardelo_app_gtest(vardelo_thumbnail_preview_tests
  SOURCES
    tests/thumbnail_preview_tests.cpp)

if(TARGET json_data_explorer AND TARGET netcdf4_agent)
  target_sources(vardelo_app PRIVATE
    src/screens/browser/hdf5_metadata/hdf5_metadata_viewer.cpp src/screens/browser/hdf5_metadata/hdf5_metadata_viewer.h
  )
  target_link_libraries(vardelo_app PUBLIC json_data_explorer)
  # The program fills the side panel with the metadata view.
  target_sources(vardelo PRIVATE src/screens/browser/hdf5_metadata/hdf5_metadata_install.cpp)

  vardelo_app_gtest(vardelo_hdf5_metadata_tests
    SOURCES
      tests/hdf5_metadata_tests.cpp)

  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_executable(vardelo_metadata_preview_screenshots tests/test_support.cpp tests/metadata_preview_screenshots.cpp)
    target_link_libraries(vardelo_metadata_preview_screenshots PRIVATE vardelo_app Qt6::Test
      GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(vardelo_metadata_preview_screenshots PRIVATE
      VARDELO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    set_target_properties(vardelo_metadata_preview_screenshots PROPERTIES ENABLE_EXPORTS ON)
    vardelo_warnings(vardelo_metadata_preview_screenshots)
    add_test(NAME vardelo_metadata_preview_screenshots
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24"
        ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb $<TARGET_FILE:vardelo_metadata_preview_screenshots>)
    set_tests_properties(vardelo_metadata_preview_screenshots PROPERTIES TIMEOUT 120)
  endif()
endif()
