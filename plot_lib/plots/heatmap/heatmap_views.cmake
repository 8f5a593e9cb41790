# Heatmap view, colour bar and colour-map menu, with the triangle-mesh rasteriser; their tests.
# Included at the end of plot_lib/CMakeLists.txt, so paths are relative to plot_lib/.
target_sources(plot_lib PRIVATE
  plots/cbar/cbar_data.cpp plots/cbar/cbar_data.h
  plots/cbar/cbar_text.cpp plots/cbar/cbar_text.h
  plots/cbar/cbar_painter.cpp plots/cbar/cbar_painter.h
  plots/cbar/floating_overlay.cpp plots/cbar/floating_overlay.h
  plots/cbar/cmap_menu.cpp plots/cbar/cmap_menu.h
  plots/cbar/cbar_gestures.cpp plots/cbar/cbar_gestures.h
  plots/cbar/color_bar_widget.cpp plots/cbar/color_bar_widget.h
  plots/heatmap/mesh_rasterizer.cpp plots/heatmap/mesh_rasterizer.h
  plots/heatmap/vertex_heatmap.cpp plots/heatmap/vertex_heatmap.h
  plots/heatmap/raster_refiner.cpp plots/heatmap/raster_refiner.h
  plots/heatmap/heatmap.cpp plots/heatmap/heatmap.h
)
find_package(Threads REQUIRED)
# the mesh rasteriser and the raster refiner work on threads of their own
target_link_libraries(plot_lib PRIVATE Threads::Threads)

vardelo_add_gtest(plot_lib_cbar_data_test SOURCES plots/cbar/tests/cbar_data_test.cpp LIBS plot_lib)
foreach(test cbar/tests/cbar_widgets_test heatmap/tests/mesh_rasterizer_test heatmap/tests/heatmap_view_test
             heatmap/tests/cell_raster_test heatmap/tests/heatmap_drawing_test)
  get_filename_component(_name ${test} NAME)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/plots/${test}.cpp)
    vardelo_add_gtest(plot_lib_${_name} SOURCES plots/${test}.cpp LIBS plot_lib_test_support)
    target_include_directories(plot_lib_${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(plot_lib_${_name} PRIVATE
      VARDELO_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/plots/heatmap/tests/golden")
  endif()
endforeach()

# A heatmap of a netCDF fixture computed by the plot engine, in a real window under a virtual
# X server; PNGs go to the build's screenshots/.
if(TARGET quvocore AND TARGET vardelo_hdf5 AND TARGET quvo)
  vardelo_add_screenshot_test(plot_lib_heatmap_screenshots
    SOURCES plots/heatmap/tests/heatmap_screenshot_test.cpp LIBS plot_lib_test_support)
  if(TARGET plot_lib_heatmap_screenshots)
    target_include_directories(plot_lib_heatmap_screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    set_target_properties(plot_lib_heatmap_screenshots PROPERTIES BUILD_RPATH $<TARGET_FILE_DIR:quvocore>)
    add_dependencies(plot_lib_heatmap_screenshots quvocore)
  endif()
endif()
