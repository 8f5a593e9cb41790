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
  # The composition root fills the side panel with the metadata view.
  set_property(SOURCE src/startup/composition_root.cpp APPEND PROPERTY COMPILE_DEFINITIONS VARDELO_HDF5_METADATA)

  vardelo_app_gtest(vardelo_hdf5_metadata_tests
    SOURCES
      tests/hdf5_metadata_tests.cpp)

  vardelo_app_screenshots(vardelo_metadata_preview_screenshots
    SOURCES tests/metadata_preview_screenshots.cpp SCREEN 1600x1000 TIMEOUT 120)
endif()
