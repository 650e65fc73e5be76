var newsData = [{"headline": "Sommerfest", "image": "news2.jpg"}];
