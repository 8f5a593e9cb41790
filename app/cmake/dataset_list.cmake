# The browser's dataset list: paging and polling, the tiles with their thumbnails, the
# dataset menus, the ranking updates, the schema warning, the attribute order and the
# thumbnail cache.
target_link_libraries(vardelo_app PUBLIC ui_common)

target_sources(vardelo_app PRIVATE
  src/utils/attribute_order.cpp src/utils/attribute_order.h
  src/gateway/thumbnail_cache.cpp src/gateway/thumbnail_cache.h
  src/utils/tile_thumbnail_image.cpp src/utils/tile_thumbnail_image.h
  src/screens/browser/schema_compliance.cpp src/screens/browser/schema_compliance.h
  src/screens/browser/dataset_updater.cpp src/screens/browser/dataset_updater.h
  src/screens/browser/dataset_menus.cpp src/screens/browser/dataset_menus.h
  src/models/tile_layout.cpp src/models/tile_layout.h
  src/screens/browser/measurement_list_state.cpp src/screens/browser/measurement_list_state.h
  src/screens/browser/tile_actions.cpp src/screens/browser/tile_actions.h
  src/screens/browser/measurement_tiles.cpp src/screens/browser/measurement_tiles.h
  src/screens/browser/measurement_list.cpp src/screens/browser/measurement_list.h
)

vardelo_app_gtest(vardelo_dataset_list_unit_tests
  SOURCES
    tests/dataset_list_unit_tests.cpp)

vardelo_app_gtest(vardelo_dataset_list_paging_tests
  SOURCES
    tests/dataset_list_paging_tests.cpp)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_dataset_list_server_tests LOOPBACK
    SOURCES
      tests/dataset_views_support.h
      tests/dataset_list_server_tests.cpp
      tests/dataset_list_loopback_tests.cpp)
endif()

# The list in a real window under a virtual X server; the PNG goes to the build folder.
vardelo_app_screenshots(vardelo_dataset_list_screenshots
  SOURCES tests/dataset_list_screenshot_tests.cpp)
