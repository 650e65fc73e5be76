var newsData = [
  {
    "headline": "Neue Öffnungszeiten ab Montag",
    "subline": "Haus & Service",
    "source": "Hauszeitung",
    "textmessage": "Ab Montag öffnen wir bereits um 7 Uhr. Das Frühstücksbuffet gibt es werktags bis 11 Uhr, am Wochenende bis 13 Uhr.",
    "image": "news1.jpg",
    "spotDuration": 12
  },
  {
    "headline": "Sommerfest im Innenhof",
    "subline": "",
    "source": "Veranstaltungen",
    "textmessage": "Am Samstag feiern wir ab 15 Uhr mit Live-Musik, Grill und Kinderprogramm. Eintritt frei – Spenden gehen an die Jugendarbeit.",
    "image": "news2.jpg",
    "spotDuration": 8
  },
  {
    "headline": "Kurz notiert: Parkplätze",
    "subline": "Verkehr",
    "source": "Verwaltung",
    "textmessage": "Die Tiefgarage ist wegen Reinigung am Donnerstag geschlossen. Bitte nutzen Sie den Parkplatz am Marktplatz.",
    "image": "news3.jpg",
    "spotDuration": 10
  }
];
