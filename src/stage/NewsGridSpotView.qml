import QtQuick
import Qiro.Stage

// A news-grid spot: the articles of its data file, one at a time, each for its own duration,
// cross-faded. Shows nothing while the file is unread or holds no article. Ready once the file
// was read or failed to be.
Item {
    id: root
    property url source         // the data file (local file URL)
    property real stageScale: 1
    property var imageUrl: (url) => url
    signal ready()

    NewsGridFile {
        id: dataFile
        source: root.source
        onLoadedChanged: if (loaded) root.ready()
    }

    Loader {
        anchors.fill: parent
        active: dataFile.items.length > 0
        sourceComponent: NewsGridView {
            file: dataFile
            stageScale: root.stageScale
            imageUrl: root.imageUrl
        }
    }
}
