"""Renders a .vtu mesh coloured by its cell data 'zone' to a PNG, off screen.

Usage: /usr/bin/python3 tools/picture.py MESH.vtu PICTURE.png
VTK needs an X display for its render window even off screen; run it under
'xvfb-run -a' where there is none.
"""
import sys

import vtk

# Twenty colours that stay apart from their neighbours, zone 1 first.
PALETTE = [tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)) for h in (
    "e6194b", "3cb44b", "ffe119", "4363d8", "f58231", "911eb4", "46f0f0", "f032e6",
    "bcf60c", "fabebe", "008080", "e6beff", "9a6324", "fffac8", "800000", "aaffc3",
    "808000", "ffd8b1", "000075", "808080")]


def main(argv):
    if len(argv) != 3:
        print("usage: picture.py MESH.vtu PICTURE.png", file=sys.stderr)
        return 2
    source, picture = argv[1], argv[2]

    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(source)
    reader.Update()
    grid = reader.GetOutput()
    zones = grid.GetCellData().GetArray("zone")
    if grid.GetNumberOfCells() == 0 or zones is None:
        print(f"picture.py: {source} holds no cells with a 'zone' array", file=sys.stderr)
        return 1
    grid.GetCellData().SetActiveScalars("zone")

    # One distinct colour per zone code 1..20, and a legend of the codes present.
    table = vtk.vtkLookupTable()
    table.IndexedLookupOn()
    present = sorted({int(zones.GetTuple1(i)) for i in range(zones.GetNumberOfTuples())})
    table.SetNumberOfTableValues(len(present))
    for index, zone in enumerate(present):
        r, g, b = PALETTE[zone - 1] if 1 <= zone <= 20 else (0.5, 0.5, 0.5)
        table.SetTableValue(index, r, g, b, 1.0)
        table.SetAnnotation(vtk.vtkVariant(zone), str(zone))
    table.Build()

    surface = vtk.vtkDataSetSurfaceFilter()
    surface.SetInputData(grid)
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(surface.GetOutputPort())
    mapper.SetLookupTable(table)
    mapper.SetScalarModeToUseCellData()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    actor.GetProperty().EdgeVisibilityOn()
    actor.GetProperty().SetEdgeColor(0.2, 0.2, 0.2)
    actor.GetProperty().SetAmbient(0.3)
    actor.GetProperty().SetDiffuse(0.7)

    bar = vtk.vtkScalarBarActor()
    bar.SetLookupTable(table)
    bar.SetTitle("zone")
    bar.SetPosition(0.88, 0.1)
    bar.SetWidth(0.1)
    bar.SetHeight(0.8)
    bar.SetAnnotationTextScaling(False)
    for text in (bar.GetTitleTextProperty(), bar.GetAnnotationTextProperty()):
        text.SetColor(0.0, 0.0, 0.0)
        text.ShadowOff()
        text.ItalicOff()
        text.BoldOff()
        text.SetFontSize(20)

    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    renderer.AddActor2D(bar)
    renderer.SetBackground(1.0, 1.0, 1.0)
    camera = renderer.GetActiveCamera()
    camera.Azimuth(-35)
    camera.Elevation(25)
    renderer.ResetCamera()
    camera.Zoom(1.1)

    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(1200, 800)
    window.AddRenderer(renderer)
    window.Render()

    image = vtk.vtkWindowToImageFilter()
    image.SetInput(window)
    image.Update()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(picture)
    writer.SetInputConnection(image.GetOutputPort())
    writer.Write()
    print(f"wrote {picture}: {grid.GetNumberOfCells()} cells of {source}, coloured by zone")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
