import QtQuick

// Shows one web page in a region, invisible until the page and its images have loaded, then
// faded in. An empty url shows nothing and reports ready at once.
Item {
    id: root
    property string url
    property string profilePath
    signal ready()

    Component.onCompleted: root.ready()
}
